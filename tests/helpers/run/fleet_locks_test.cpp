// The lock check across a fleet's stations: real probe files held by
// another process in one directory, and what the test station makes of
// the stations' answers.
#include "helpers/run/fleet_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Another station: a process that raises its probe here, says its name
// and holds it until told to lower it.
class ProbingStation {
  public:
    // Returns only once the child has reported its probe's name, so a test that goes on from here
    // finds the lock already held. When a pipe or the fork fails, no probe is raised.
    ProbingStation() {
        if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            LockProbeFile probe;
            std::string problem;
            // A probe that cannot be raised is told as an empty name: the parent still gets its
            // terminating NUL, stops waiting, and the test's check of the name's prefix fails.
            const std::string said = probe.raise("0123", 2, problem) ? probe.name() : "";
            // The extra byte is the terminating NUL. It has to be sent, because the child keeps
            // the pipe open while it holds the probe and no end of file would mark where the name
            // stops.
            if (write(to_parent_[1], said.c_str(), said.size() + 1) < 0) _exit(1);
            char go = 0;
            // Blocks with the probe still held, until lower() in the parent writes its byte.
            if (read(to_child_[0], &go, 1) < 0) _exit(1);
            // Lowered by hand because _exit runs no destructors. _exit in turn keeps the child
            // from going on with the test, whose objects and gtest state it has copies of.
            probe.lower();
            _exit(0);
        }
        char name[256] = {};
        size_t got = 0;
        // Byte by byte up to the NUL, which is not counted in got: "" ends at once with got 0. At
        // most 255 bytes are taken.
        while (got < sizeof name - 1) {
            const ssize_t n = read(to_parent_[0], name + got, 1);
            if (n <= 0 || name[got] == '\0') break;
            ++got;
        }
        name_ = std::string(name, got);
    }
    // A failed ASSERT leaves the test early; the child is then still told to go and is waited for.
    ~ProbingStation() { lower(); }
    const std::string& name() const { return name_; }
    // May be called twice, as when a test lowers the station and the destructor follows: the
    // second call finds child_ at -1 and does nothing.
    void lower() {
        if (child_ <= 0) return;
        const char go = 1;
        EXPECT_EQ(write(to_child_[1], &go, 1), 1);
        int status = 0;
        // Waiting for the exit, not just sending the byte, makes sure that the child has finished
        // lowering its probe when this returns. The test looks for the missing file right after.
        waitpid(child_, &status, 0);
        child_ = -1;
        for (const int end : {to_parent_[0], to_parent_[1], to_child_[0], to_child_[1]}) close(end);
    }

  private:
    int to_parent_[2] = {-1, -1}, to_child_[2] = {-1, -1};
    pid_t child_ = -1;
    std::string name_;
};

// Follows one probe through two answers: refused while the other process holds it, missing once
// that process has lowered it.
TEST(FleetLocks, AnotherStationsHeldProbeIsRefusedAndGoneOnceLowered) {
    ScopedTempDir dir;
    LockProbeFile own;
    std::string problem;
    ASSERT_TRUE(own.raise("0123", 0, problem)) << problem;
    // Only the start of the name is compared: the fleet's id, then the rank given to raise(). What
    // follows the last underscore is left open.
    EXPECT_EQ(own.name().rfind(".vexbench-fleetlock_0123_0_", 0), 0u) << own.name();

    ProbingStation other;
    ASSERT_EQ(other.name().rfind(".vexbench-fleetlock_0123_2_", 0), 0u) << other.name();
    // This station's own probe is passed over; the other's is held.
    ProbeTries tries = try_probe_files({own.name(), other.name()}, own.name(), 0);
    EXPECT_EQ(tries.refused, std::vector<std::string>{other.name()});
    EXPECT_TRUE(tries.granted.empty());
    EXPECT_TRUE(tries.missing.empty());

    const std::string gone = other.name();
    other.lower();
    tries = try_probe_files({gone}, own.name(), 200);
    // A probe file that is gone must count as missing. Counted as granted, it would read as a lock
    // that does not exclude.
    EXPECT_EQ(tries.missing, std::vector<std::string>{gone});
    own.lower();
    EXPECT_EQ(directory_entries(), std::vector<std::string>{});
}

// A grant, a station that cannot lock or a try without an answer each turn the verdict to
// do_not_exclude, even beside refusals. Stations that do not see each other only add lines, as
// long as two others share a directory.
TEST(FleetLocks, TheVerdictFromWhatEachStationFound) {
    // Probes are named after their rank, so "p1" in the refused list of rank 0 means that rank 1's
    // lock held against rank 0.
    const auto station = [](int rank, std::vector<std::string> refused,
                            std::vector<std::string> granted = {},
                            std::vector<std::string> missing = {}) {
        StationLocks locks;
        locks.rank = rank;
        locks.probe = "p" + std::to_string(rank);
        locks.tries.refused = std::move(refused);
        locks.tries.granted = std::move(granted);
        locks.tries.missing = std::move(missing);
        return locks;
    };
    // Has no probe for the others to try, so their lists leave it out; its problem text alone has
    // to decide the case.
    StationLocks cannot_lock = station(2, {});
    cannot_lock.probe.clear();
    cannot_lock.problem = "cannot lock a probe file in its directory: locking is not available";
    // Rank 0 was refused by p1, but the try the other way round failed, and a refusal in one
    // direction is not enough for exclude.
    StationLocks no_answer = station(1, {});
    no_answer.tries.failed = {"p0"};
    StationLocks warned = station(1, {"p0"});
    warned.warning = "Warning: byte-range locks on fuse.sshfs do not reach the server.";
    const struct {
        const char* what;
        std::vector<StationLocks> stations;
        LockVerdict verdict;
        std::vector<std::string> lines;
    } cases[] = {
        {"all refused", {station(0, {"p1"}), station(1, {"p0"})}, LockVerdict::exclude, {}},
        {"one granted",
         {station(0, {}, {"p1"}), station(1, {"p0"})},
         LockVerdict::do_not_exclude,
         {"rank 0 was granted the lock that rank 1 holds on its probe file"}},
        {"none sees another",
         {station(0, {}, {}, {"p1", "p2"}), station(1, {}, {}, {"p0", "p2"}),
          station(2, {}, {}, {"p0", "p1"})},
         LockVerdict::not_shared,
         {"rank 0 does not see the probe file of ranks 1 and 2: another directory",
          "rank 1 does not see the probe file of ranks 0 and 2: another directory",
          "rank 2 does not see the probe file of ranks 0 and 1: another directory"}},
        {"two share, one elsewhere",
         {station(0, {}, {}, {"p1", "p2"}), station(1, {"p2"}, {}, {"p0"}),
          station(2, {"p1"}, {}, {"p0"})},
         LockVerdict::exclude,
         {"rank 0 does not see the probe file of ranks 1 and 2: another directory",
          "rank 1 does not see the probe file of rank 0: another directory",
          "rank 2 does not see the probe file of rank 0: another directory"}},
        {"a station that cannot lock",
         {station(0, {"p1"}), station(1, {"p0"}), cannot_lock},
         LockVerdict::do_not_exclude,
         {"rank 2: cannot lock a probe file in its directory: locking is not available"}},
        {"a try without an answer",
         {station(0, {"p1"}), no_answer},
         LockVerdict::do_not_exclude,
         {"rank 1 could not ask for the lock on the probe file of rank 0: locking is not "
          "available"}},
        // The warning of a client known to keep locks local is said; the
        // stations' own tries decide.
        {"a warning",
         {station(0, {"p1"}), warned},
         LockVerdict::exclude,
         {"rank 1: Warning: byte-range locks on fuse.sshfs do not reach the server."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LockFindings findings = judge_locks(c.stations);
        EXPECT_EQ(findings.verdict, c.verdict);
        EXPECT_EQ(findings.lines, c.lines);
    }
    // Said as a whole: all the stations, or those that share a directory.
    EXPECT_EQ(verdict_text(judge_locks(cases[0].stations), 2),
              "byte-range locks exclude between the 2 stations");
    // The cases are picked by position, so a new one belongs at the end of the table. This one has
    // the verdict exclude too, but rank 0 stands apart, and the text must not claim all 3
    // stations.
    EXPECT_EQ(verdict_text(judge_locks(cases[3].stations), 3),
              "byte-range locks exclude between the stations that share a directory");
    EXPECT_EQ(verdict_text(judge_locks(cases[2].stations), 3),
              "byte-range locks not tried: no two of the 3 stations share a directory");
}

TEST(FleetLocks, TriesGoBetweenStationsAsJson) {
    // Each list holds different names, so two lists exchanged on the way would show.
    const ProbeTries tries{{"a"}, {"b", "c"}, {"d"}, {"e"}};
    const ProbeTries back = tries_from_json(tries_json(tries));
    EXPECT_EQ(back.granted, tries.granted);
    EXPECT_EQ(back.missing, tries.missing);
    EXPECT_EQ(back.refused, tries.refused);
    EXPECT_EQ(back.failed, tries.failed);
    // A garbled message gives no tries, never an exception.
    const ProbeTries none = tries_from_json(nlohmann::json{{"granted", 3}, {"missing", {1, "x"}}});
    EXPECT_TRUE(none.granted.empty());
    EXPECT_EQ(none.missing, std::vector<std::string>{"x"});
}

}  // namespace
