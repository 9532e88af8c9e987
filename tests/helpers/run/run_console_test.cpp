// The runner's console with the program's real actions on real files: the
// questions it answers, what the outcome of a failure holds, how seldom it
// asks the runner while a load steps, and its progress.
#include "helpers/run/run_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/data_base_build.h"
#include "helpers/run/run_actions.h"
#include "helpers/run/run_support.h"
#include "platform/files.h"
#include "platform/monotonic_clock.h"
#include "platform/mounts.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"

namespace {

using nlohmann::json;

// Stops a load once it has run for the time, and keeps every time it was
// asked.
class TimedWatcher final : public RunWatcher {
  public:
    explicit TimedWatcher(int64_t run_ns) : run_ns_(run_ns) {}
    bool stop_now(int64_t now_ns) override {
        asked.push_back(now_ns);
        return started_ns_ >= 0 && now_ns - started_ns_ >= run_ns_;
    }
    void run_started(int64_t now_ns) override { started_ns_ = now_ns; }
    std::vector<int64_t> asked;

  private:
    int64_t run_ns_;
    int64_t started_ns_ = -1;
};

class RunConsoleTest : public StationTest {
  protected:
    RunProgress quiet{RunProgress::Mode::quiet, stderr};
};

TEST_F(RunConsoleTest, ALoadAsksTheRunnerEveryFewMillisecondsNotAtEveryStep) {
    for (const int load : {1, 2}) {
        SCOPED_TRACE("load " + std::to_string(load));
        TimedWatcher watcher(300'000'000);
        const ActionOutcome outcome = run_load(load, watcher, quiet);
        ASSERT_TRUE(outcome.completed());
        const json record = record_of(outcome);
        ASSERT_TRUE(record.is_object());
        const int64_t steps = record["load"]["count"].get<int64_t>();
        ASSERT_GE(watcher.asked.size(), 2u);
        // Never two asks within 5 ms of each other, whatever the steps'
        // pace: the fleet's MPI polls ride on these asks.
        for (size_t i = 1; i < watcher.asked.size(); ++i)
            EXPECT_GE(watcher.asked[i] - watcher.asked[i - 1], 5'000'000) << "ask " << i;
        // The disk load's steps are reads from the page cache, far quicker
        // than 5 ms: many steps to an ask.
        if (load == 2) {
            EXPECT_GT(steps, static_cast<int64_t>(watcher.asked.size())) << "fewer steps than asks";
        }
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    }
}

TEST_F(RunConsoleTest, AStopBeforeTheFirstStepEndsTheRunAtOnceAndCleanly) {
    // The fleet's stop may come while a load still makes its work file.
    class AlwaysStop final : public RunWatcher {
      public:
        bool stop_now(int64_t) override { return true; }
    } watcher;
    const ActionOutcome outcome = run_load(2, watcher, quiet);
    EXPECT_TRUE(outcome.completed());
    const json record = record_of(outcome);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["load"]["count"], 0);
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
}

TEST_F(RunConsoleTest, APauseAtAnErrorIsAnsweredAndItsRowsKept) {
    const struct {
        char item;
        const char* value;
        int action;                     // 1: load 1, 4: the TIMED Test, 5: the build
        std::vector<std::string> rows;  // how each row of the failure begins
    } cases[] = {
        {'6', "NODIR/TMPXXXXX", 1, {"Cannot open temporary file: NODIR/TMP"}},
        {'6', "NODIR/TMPXXXXX", 4, {"Cannot open workfile: NODIR/TMP", "Error occurred."}},
        {'7', "NODIR/X.IDX", 5, {"Cannot create index file: NODIR/X.IDX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        reset_setup();
        std::snprintf(setup_value(c.item), setup_value_room, "%s", c.value);
        TimedWatcher watcher(0);
        const ActionOutcome outcome = c.action == 1   ? run_load(1, watcher, quiet)
                                      : c.action == 4 ? run_timed("x", watcher, quiet)
                                                      : run_build(2, watcher, quiet);
        EXPECT_FALSE(outcome.completed());
        ASSERT_EQ(outcome.messages.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(outcome.messages[i].rfind(c.rows[i], 0), 0u) << outcome.messages[i];
        EXPECT_TRUE(outcome.report.empty());
    }
}

TEST_F(RunConsoleTest, ADataBasePassThatEndsByItselfIsAFailureWithItsMessage) {
    screen->push_key(key::enter);  // the build's closing pause
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    // The root node (at 256) with a key count of 0, which no node has.
    const FileHandle index =
        open_file("VEXBENCH.IDX", open_read_write | open_binary, Sharing::deny_none);
    ASSERT_GE(index, 0);
    const unsigned char zero[2] = {0, 0};
    seek_to(index, 258);
    ASSERT_EQ(write_bytes(index, zero, 2), 2);
    close_file(index);

    TimedWatcher watcher(60'000'000'000);  // the load ends long before
    const ActionOutcome outcome = run_load(3, watcher, quiet);
    EXPECT_FALSE(outcome.completed());
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "Corrupted data base at Key = 0 at offset 256.");
    // The pass that ran still has its record.
    const json record = record_of(outcome);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["load"]["load"], 3);
}

TEST_F(RunConsoleTest, TheTimedTestGetsItsLoadTypeAndItsReport) {
    std::snprintf(setup_value('3'), setup_value_room, "%s", "32K  512");
    normalize_setup();
    TimedWatcher watcher(0);
    const ActionOutcome outcome = run_timed("typed \xE9 here", watcher, quiet);
    ASSERT_TRUE(outcome.completed()) << (outcome.messages.empty() ? "" : outcome.messages[0]);
    // The report as it was appended, before its line ends became DOS ones.
    EXPECT_EQ(outcome.report.rfind("====  QUORVEX Labs LAN Benchmark Program V2.00  ====\n\n", 0),
              0u);
    EXPECT_NE(outcome.report.find("\nLoad Type: typed \xE9 here\n"), std::string::npos);
    EXPECT_NE(outcome.report.find("\nTotal test time    :"), std::string::npos);
    EXPECT_EQ(read_file("VEXBENCH.TXT").find('\n'), read_file("VEXBENCH.TXT").find("\r\n") + 1);
    const json record = record_of(outcome);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["timed"]["load_type"], "typed \xC3\xA9 here");
}

// A warning the action raises reaches the runner at once, once for each
// text however often the screen shows it again, and stays in the outcome:
// vexbench-run says it on standard error when it is raised and in its
// summary, a fleet's test station names the station.
TEST_F(RunConsoleTest, AWarningReachesTheRunnerWhenItIsRaisedAndOnce) {
    screen->push_key(key::enter);
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    const CurrentDirectoryMounted sshfs("22 1 8:1 / / rw - ext4 /dev/sda1 rw",
                                        "rw - fuse.sshfs server:/share rw");
    ASSERT_FALSE(sshfs.real().empty());
    class Warned final : public RunWatcher {
      public:
        bool stop_now(int64_t now_ns) override { return started_ && now_ns >= until_; }
        void run_started(int64_t now_ns) override {
            started_ = true;
            until_ = now_ns + 200'000'000;
        }
        void warning(const char* text) override { warnings.emplace_back(text); }
        std::vector<std::string> warnings;

      private:
        bool started_ = false;
        int64_t until_ = 0;
    } watcher;
    const ActionOutcome outcome = run_load(3, watcher, quiet);
    ASSERT_EQ(watcher.warnings.size(), 1u);
    EXPECT_EQ(watcher.warnings[0].rfind("Warning: byte-range locks on fuse.sshfs", 0), 0u)
        << watcher.warnings[0];
    EXPECT_EQ(outcome.warnings, watcher.warnings);
    EXPECT_EQ(record_of(outcome)["load"]["lock_warning"], watcher.warnings[0]);
}

// What the progress wrote to the stream, which is closed then.
std::string written_to(std::FILE* stream) {
    std::rewind(stream);
    char text[256] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    return std::string(text, length);
}

TEST(RunProgressTest, ALiveLineIsRedrawnInPlaceAFewTimesASecond) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    RunProgress progress(RunProgress::Mode::live, stream);
    progress.begin(0);
    progress.show(0, "1230 bytes");
    progress.show(100'000'000, "2000 bytes");  // too soon: not drawn
    progress.show(260'000'000, "99 bytes");    // a shorter line blanks what was longer
    progress.show(520'000'000, "Adding  7 keys in index record 1.\r");
    progress.end();
    EXPECT_EQ(written_to(stream), "\r1230 bytes\r99 bytes  \rAdding  7 keys in index record 1.\n");
}

TEST(RunProgressTest, ElsewhereALineEveryTenSecondsAndNothingWhenQuiet) {
    for (const RunProgress::Mode mode : {RunProgress::Mode::lines, RunProgress::Mode::quiet}) {
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        RunProgress progress(mode, stream);
        progress.begin(1'000'000'000);
        for (int64_t t = 1'000'000'000; t < 26'000'000'000; t += 5'000'000)
            progress.show(t, "17 records");
        progress.end();
        EXPECT_EQ(written_to(stream),
                  mode == RunProgress::Mode::quiet
                      ? ""
                      : "vexbench-run: 10 s: 17 records\nvexbench-run: 20 s: 17 records\n");
    }
}

}  // namespace
