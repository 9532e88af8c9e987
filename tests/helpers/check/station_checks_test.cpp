// The checks between stations, with every station a real vexbench-check
// process: on the local disk, where locks exclude and reads are coherent; on
// a FUSE file system that grants every lock; on one that answers reads from
// a cache of its own; and when stations are missing, killed or stopped, or
// something is planted in the shared directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_mount.h"
#include "support/test_support.h"

namespace {

struct StationRun {
    pid_t pid = -1;
    int status = -1;  // the exit status, or -1 when ended by a signal
    std::string out, err;
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

// Starts vexbench-check with the arguments; its output goes to files in the
// current directory, which is never the shared one.
pid_t start_station(const std::vector<std::string>& arguments, int number) {
    const std::string name = "station-" + std::to_string(number);
    return start_program(VEXBENCH_CHECK_BINARY, arguments, name + ".out", name + ".err");
}

StationRun finish_station(pid_t pid, int number) {
    StationRun run;
    run.pid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file("station-" + std::to_string(number) + ".out");
    run.err = read_file("station-" + std::to_string(number) + ".err");
    return run;
}

// The same check on every station, all started at once.
std::vector<StationRun> run_stations(const std::vector<std::vector<std::string>>& arguments) {
    std::vector<pid_t> pids;
    for (size_t i = 0; i < arguments.size(); ++i)
        pids.push_back(start_station(arguments[i], static_cast<int>(i)));
    std::vector<StationRun> runs;
    for (size_t i = 0; i < pids.size(); ++i)
        runs.push_back(finish_station(pids[i], static_cast<int>(i)));
    return runs;
}

std::vector<StationRun> run_same(int count, const std::vector<std::string>& arguments) {
    return run_stations(
        std::vector<std::vector<std::string>>(static_cast<size_t>(count), arguments));
}

std::string shown(const StationRun& run) {
    return "status " + std::to_string(run.status) + "\n--- out\n" + run.out + "--- err\n" + run.err;
}

// The first line of the text that holds the words, or "".
std::string line_with(const std::string& text, const std::string& words) {
    const size_t at = text.find(words);
    if (at == std::string::npos) return "";
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What every station prints alike: everything from the list of stations on.
std::string common_part(const std::string& out) {
    const size_t at = out.find("Stations, in the order they agree on:");
    return at == std::string::npos ? "" : out.substr(at);
}

bool appears_within(const std::string& directory, const std::string& part, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        for (const std::string& name : directory_entries(directory))
            if (name.find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class StationChecks : public ::testing::Test {
  protected:
    StationChecks() : share(dir.path() + "/share") { mkdir(share.c_str(), 0755); }
    ScopedTempDir dir;
    std::string share;
};

TEST_F(StationChecks, LocksExcludeBetweenTwoAndBetweenThreeStationsOnTheLocalDisk) {
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        const auto runs = run_same(count, {"locks", "--stations", std::to_string(count), share});
        for (const StationRun& run : runs) {
            ASSERT_EQ(run.status, 0) << shown(run);
            EXPECT_NE(run.out.find("Verdict: byte-range locks exclude each other between the " +
                                   std::to_string(count) + " stations."),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("this station: "), std::string::npos) << run.out;
            EXPECT_EQ(common_part(run.out), common_part(runs[0].out)) << "the stations differ";
            // Each names every station by its process number, and what it
            // tried against each of the others.
            for (const StationRun& other : runs) {
                const std::string name = " pid " + std::to_string(other.pid);
                EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
                if (other.pid == run.pid) continue;
                EXPECT_NE(run.out.find(name + " tried bytes 0-3 that"), std::string::npos)
                    << run.out;
            }
            EXPECT_EQ(run.out.find("MUST BE"), std::string::npos) << run.out;
        }
        EXPECT_EQ(joined(directory_entries(share)), "") << "left in the shared directory";
    }
}

TEST_F(StationChecks, AStationAloneWaitsForItsTimeoutAndLeavesNothing) {
    const auto runs = run_same(1, {"locks", "--stations", "2", "--timeout", "2", share});
    EXPECT_EQ(runs[0].status, 2) << shown(runs[0]);
    EXPECT_NE(runs[0].err.find("the 2 stations did not meet in " + share + " within 2 seconds"),
              std::string::npos)
        << shown(runs[0]);
    EXPECT_EQ(joined(directory_entries(share)), "");
    // The same for the coherence check, and a directory that is no directory.
    const auto alone = run_same(1, {"coherence", "--stations", "3", "--timeout", "1", share});
    EXPECT_EQ(alone[0].status, 2) << shown(alone[0]);
    EXPECT_EQ(joined(directory_entries(share)), "");
    const auto nowhere =
        run_same(1, {"locks", "--stations", "2", "--timeout", "1", share + "/missing"});
    EXPECT_EQ(nowhere[0].status, 2) << shown(nowhere[0]);
    EXPECT_NE(nowhere[0].err.find("cannot make a file in"), std::string::npos) << shown(nowhere[0]);
}

TEST_F(StationChecks, ChecksOfAnotherKindOrNumberPassEachOtherBy) {
    // Two stations meet for locks while a third waits for a coherence check
    // of its own: it is not counted, and it counts nobody.
    const auto runs = run_stations({{"locks", "--stations", "2", share},
                                    {"coherence", "--stations", "2", "--timeout", "3", share},
                                    {"locks", "--stations", "2", share}});
    EXPECT_EQ(runs[0].status, 0) << shown(runs[0]);
    EXPECT_EQ(runs[1].status, 2) << shown(runs[1]);
    EXPECT_EQ(runs[2].status, 0) << shown(runs[2]);
    EXPECT_EQ(joined(directory_entries(share)), "");
}

TEST_F(StationChecks, CoherenceHoldsBetweenTwoStationsOnTheLocalDisk) {
    const auto runs = run_same(2, {"coherence", "--stations", "2", share});
    for (const StationRun& run : runs) {
        ASSERT_EQ(run.status, 0) << shown(run);
        EXPECT_NE(run.out.find("Verdict: every station saw every change at once; the reads were "
                               "not judged\n(no server to reach)."),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(common_part(run.out), common_part(runs[0].out));
        // Every way of seeing a change, each with its verdict.
        EXPECT_NE(run.out.find("change 2: read 3001 bytes, as committed"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("change 2: read \"2\", as committed"), std::string::npos) << run.out;
        EXPECT_EQ(count_of(run.out, ", as committed\n"), 12) << run.out;
        EXPECT_NE(run.out.find("listed as soon as it could be looked up"), std::string::npos)
            << run.out;
        EXPECT_EQ(count_of(run.out, "  -> yes: seen at once\n"), 5) << run.out;
        // The reads are timed, and not judged on the machine's own disk.
        EXPECT_EQ(count_of(run.out, "  -> not judged: no server on "), 3) << run.out;
        EXPECT_EQ(run.out.find("NOT THE SERVER"), std::string::npos) << run.out;
    }
    EXPECT_EQ(joined(directory_entries(share)), "");
}

TEST_F(StationChecks, FilesOfAKilledStationAreTakenForStaleByTheNextRun) {
    const pid_t killed = start_station({"locks", "--stations", "2", "--timeout", "60", share}, 9);
    ASSERT_TRUE(appears_within(share, "_hello_", 30)) << "the station never greeted";
    kill(killed, SIGKILL);
    EXPECT_EQ(finish_station(killed, 9).status, -1);
    ASSERT_NE(joined(directory_entries(share)), "")
        << "nothing of the killed station is left to test with";

    const auto runs = run_same(2, {"locks", "--stations", "2", share});
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 0) << shown(run);
        EXPECT_EQ(run.out.find(" pid " + std::to_string(killed)), std::string::npos) << run.out;
    }
    EXPECT_EQ(joined(directory_entries(share)), "");
}

TEST_F(StationChecks, AStationStoppedMeanwhileTakesItsFilesAway) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const pid_t stopped = start_station({"coherence", "--stations", "2", share}, 9);
        ASSERT_TRUE(appears_within(share, "_hello_", 30)) << "the station never greeted";
        kill(stopped, signal_number);
        EXPECT_EQ(finish_station(stopped, 9).status, -1) << "not ended by the signal";
        EXPECT_EQ(joined(directory_entries(share)), "");
    }
}

TEST_F(StationChecks, WhatIsPlantedUnderAStationsNameIsNeitherFollowedNorCounted) {
    // A link to a file of someone else's, a FIFO and a directory, each named
    // as the greeting of a station that does not exist.
    write_file("precious", "keep");
    const std::string greeting = share + "/.vexbench-meet_locks_2_elsewhere_77_0-1_feed_hello_";
    ASSERT_EQ(symlink((dir.path() + "/precious").c_str(), (greeting + "link").c_str()), 0);
    ASSERT_EQ(mkfifo((greeting + "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((greeting + "dir").c_str(), 0755), 0);
    const std::string planted = joined(directory_entries(share));

    const auto runs = run_same(2, {"locks", "--stations", "2", "--timeout", "30", share});
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 0) << shown(run);
        EXPECT_EQ(run.out.find("elsewhere"), std::string::npos) << run.out;
    }
    EXPECT_EQ(read_file("precious"), "keep");
    EXPECT_EQ(joined(directory_entries(share)), planted)
        << "the planted names must stay, and nothing else";
}

TEST_F(StationChecks, LocksAreGrantedBetweenStationsWhereEveryLockIsGranted) {
    SKIP_WITHOUT_FAKE_FS();
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    std::vector<StationRun> runs;
    {
        FakeMount fake(backing, mount, "");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        runs = run_same(2, {"locks", "--stations", "2", "--timeout", "60", mount});
    }
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 1) << shown(run);
        EXPECT_NE(
            run.out.find("Verdict: byte-range locks do NOT exclude each other between stations:"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(common_part(run.out), common_part(runs[0].out));
        // Who was granted what, both ways round.
        for (const StationRun& holder : runs)
            for (const StationRun& taker : runs) {
                if (holder.pid == taker.pid) continue;
                const std::string grant = line_with(
                    run.out, "pid " + std::to_string(taker.pid) + " was granted bytes 0-3 that ");
                EXPECT_NE(grant.find(" pid " + std::to_string(holder.pid) + " holds."),
                          std::string::npos)
                    << run.out;
            }
        EXPECT_NE(run.out.find("GRANTED  ** MUST BE REFUSED **"), std::string::npos) << run.out;
    }
    EXPECT_EQ(joined(directory_entries(backing)), "");
}

// Two mounts of one backing directory, one station on each, with what the
// check says on both.
std::vector<StationRun> coherence_on_two_mounts(const std::string& top, const std::string& mode,
                                                const std::string& fuse_options,
                                                std::string& left) {
    const std::string backing = top + "/backing";
    const std::string first = top + "/first", second = top + "/second";
    std::vector<StationRun> runs;
    {
        FakeMount one(backing, first, mode, fuse_options), two(backing, second, mode, fuse_options);
        if (!one.mounted() || !two.mounted()) {
            ADD_FAILURE() << "cannot mount the fake file system";
            return runs;
        }
        // A short timeout: a stale way is read again for a third of it.
        runs = run_stations({{"coherence", "--stations", "2", "--timeout", "9", first},
                             {"coherence", "--stations", "2", "--timeout", "9", second}});
    }
    left = joined(directory_entries(backing));
    return runs;
}

TEST_F(StationChecks, CoherenceFailsWhereAClientAnswersReadsFromItsOwnCache) {
    SKIP_WITHOUT_FAKE_FS();
    // Whichever mount reads keeps what it read first; and the kernel's page
    // cache answers the reads of each station's own files.
    std::string left;
    const auto runs = coherence_on_two_mounts(dir.path(), "--stale-reads", "", left);
    ASSERT_EQ(runs.size(), 2u);
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 1) << shown(run);
        EXPECT_NE(run.out.find("Verdict: NO, the figures here are not all the server's:"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("the file as made: read 5003 bytes, as committed"),
                  std::string::npos)
            << run.out;
        // Read again for a third of the timeout, and still stale.
        EXPECT_NE(run.out.find(
                      "change 1: read 5003 bytes (its length said 5003) where 9011 were committed: "
                      "the contents of the file as made  ** STALE **, still after 3.0 s"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("  seen late: a file opened afresh (B and load 3), on "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("  seen late: appended lines (the TIMED Test, the result files)"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("  answered on the station: a record read through the open file "
                               "(load 2, and load 3's reads)\n    on "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Not the server's here: load 1, load 2, load 3, B"),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(common_part(runs[0].out), common_part(runs[1].out));
    EXPECT_EQ(left, "");
}

// The kernel keeps what a FUSE client reads in its page cache: reads of a
// station's own files never reach the client, let alone the server, and a
// file held open shows another station's change only once the kernel looks
// at the file's attributes again (after a second).
TEST_F(StationChecks, CoherenceFailsWhereThePageCacheAnswersReads) {
    SKIP_WITHOUT_FAKE_FS();
    std::string left;
    const auto runs = coherence_on_two_mounts(dir.path(), "", "", left);
    ASSERT_EQ(runs.size(), 2u);
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 1) << shown(run);
        // A record read through the open file, and one read back after its
        // writing; a byte just written may go to the client again.
        EXPECT_GE(count_of(run.out, ": answered on the station  ** NOT THE SERVER **\n"), 4)
            << run.out;
        EXPECT_NE(run.out.find("  answered on the station: a record read through the open file "
                               "(load 2, and load 3's reads)\n    on "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("  answered on the station: records read back after their "
                               "writing (the TIMED Test)"),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(common_part(runs[0].out), common_part(runs[1].out));
    EXPECT_EQ(left, "");
}

// With direct_io every read goes to the client, which asks its backing
// files: every change is seen at once and every read reaches the "server",
// taking about as long as a look-up there.
TEST_F(StationChecks, CoherenceHoldsWhereEveryReadReachesTheServer) {
    SKIP_WITHOUT_FAKE_FS();
    std::string left;
    const auto runs = coherence_on_two_mounts(dir.path(), "--direct-io", "", left);
    ASSERT_EQ(runs.size(), 2u);
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 0) << shown(run);
        EXPECT_NE(run.out.find("Verdict: every station saw every change at once, and every read "
                               "reached the server."),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(count_of(run.out, "  -> yes: every read reached the server\n"), 3) << run.out;
        EXPECT_EQ(count_of(run.out, ": the server's\n"), 6) << run.out;
    }
    EXPECT_EQ(common_part(runs[0].out), common_part(runs[1].out));
    EXPECT_EQ(left, "");
}

// davfs2 (a bare fuse mount whose source is the server's URL) uploads a file
// on close and after a delay: the check says no at once, where it used to
// wait for stations that never saw each other and say it could not tell.
TEST_F(StationChecks, ACoherenceCheckOnAClientKnownToBeLateSaysNoAtOnce) {
    SKIP_WITHOUT_FAKE_FS();
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    std::vector<StationRun> runs;
    {
        FakeMount fake(backing, mount, "", "-o fsname=http://10.9.0.1/dav");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        runs = run_stations({{"coherence", "--stations", "2", "--timeout", "30", mount}});
    }
    ASSERT_EQ(runs.size(), 1u);
    const StationRun& run = runs[0];
    EXPECT_EQ(run.status, 1) << shown(run);
    EXPECT_EQ(run.out.rfind("Warning: reads on davfs may not reach the server.\n  (davfs2 ", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("Verdict: NO, "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Coherence check between"), std::string::npos) << run.out;
    EXPECT_EQ(joined(directory_entries(backing)), "");
}

// A client that removes no file open on the station, and says so for a
// moment after a close (smbnetfs): both stations on one mount, so that the
// files one holds open are the other's to remove. Nothing of the checks
// stays.
TEST_F(StationChecks, NothingStaysOnAClientThatRemovesNoOpenFile) {
    SKIP_WITHOUT_FAKE_FS();
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    std::vector<StationRun> coherence, locks;
    {
        FakeMount fake(backing, mount, "--busy-while-open");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        coherence = run_same(2, {"coherence", "--stations", "2", "--timeout", "9", mount});
        locks = run_same(2, {"locks", "--stations", "2", "--timeout", "9", mount});
    }
    for (const StationRun& run : coherence) EXPECT_LE(run.status, 1) << shown(run);
    for (const StationRun& run : locks) EXPECT_EQ(run.status, 1) << shown(run);
    EXPECT_EQ(joined(directory_entries(backing)), "");
}

TEST_F(StationChecks, AClientKnownToKeepLocksToItselfIsNamedAtOnce) {
    SKIP_WITHOUT_FAKE_FS();
    // The fake file system under the type an sshfs mount has.
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    std::vector<StationRun> runs;
    {
        FakeMount fake(backing, mount, "", "-o subtype=sshfs");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        // Alone, with another station that never comes: no waiting.
        runs = run_stations({{"locks", mount},
                             {"locks", "--stations", "2", "--timeout", "30", mount},
                             {"locks", mount + "/"}});
    }
    for (const StationRun& run : runs) {
        EXPECT_EQ(run.status, 1) << shown(run);
        EXPECT_EQ(
            run.out.rfind("Warning: byte-range locks on fuse.sshfs do not reach the server.\n", 0),
            0u)
            << run.out;
        EXPECT_NE(run.out.find("SFTP has no byte-range locks"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Probing"), std::string::npos) << run.out;
    }
    EXPECT_EQ(joined(directory_entries(backing)), "") << "a probe was made";
}

}  // namespace
