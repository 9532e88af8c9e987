// A fleet station's action in a process of its own: it is told to stop
// through shared memory, says when its steps begin, hands back its outcome
// whole, and a process that dies says how.
#include "helpers/run/action_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "helpers/run/run_support.h"
#include "setup/setup_table.h"

namespace {

class ActionProcessTest : public StationTest {};

// Polls the process until it has ended, for at most the seconds.
bool wait_finished(ActionProcess& process, ActionOutcome& outcome, int seconds) {
    for (int tenths = 0; tenths < seconds * 100; ++tenths) {
        if (process.finished(outcome)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool wait_started(const ActionProcess& process, int seconds) {
    for (int tenths = 0; tenths < seconds * 100 && !process.started(); ++tenths)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return process.started();
}

ActionOutcome load_in_process(RunWatcher& watcher, int load) {
    RunProgress quiet(RunProgress::Mode::quiet, stderr);
    return run_load(load, watcher, quiet);
}

TEST_F(ActionProcessTest, ALoadRunsUntilToldAndHandsBackItsRecord) {
    for (const int load : {1, 2}) {
        SCOPED_TRACE("load " + std::to_string(load));
        ActionProcess process;
        std::string problem;
        ASSERT_TRUE(
            process.start([load](RunWatcher& w) { return load_in_process(w, load); }, problem))
            << problem;
        ASSERT_TRUE(wait_started(process, 60));
        ActionOutcome outcome;
        // It goes on until it is told.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(process.finished(outcome));
        EXPECT_FALSE(work_files_in().empty());
        process.stop();
        ASSERT_TRUE(wait_finished(process, outcome, 60));
        EXPECT_TRUE(outcome.completed());
        EXPECT_TRUE(outcome.messages.empty());
        const nlohmann::json record = record_of(outcome);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["load"]["load"], load);
        EXPECT_GT(record["load"]["count"].get<int64_t>(), 0);
        // The very record that the load appended to the file, and the file
        // named as written.
        EXPECT_EQ(records_in("VEXBENCH.JSONL").back(), record);
        ASSERT_EQ(outcome.files.size(), 1u);
        EXPECT_EQ(outcome.files[0].name, "VEXBENCH.JSONL");
        EXPECT_EQ(outcome.files[0].written, Written::whole);
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    }
}

// The texts cross the pipe as UTF-8 and come back as the screen showed them.
TEST_F(ActionProcessTest, AFailureComesBackWithItsMessageAsShown) {
    std::snprintf(setup_value('6'), setup_value_room, "%s", "NO\xC9/TMPXXXXX");
    ActionProcess process;
    std::string problem;
    ASSERT_TRUE(process.start([](RunWatcher& w) { return load_in_process(w, 1); }, problem));
    ActionOutcome outcome;
    ASSERT_TRUE(wait_finished(process, outcome, 60));
    EXPECT_FALSE(outcome.completed());
    EXPECT_FALSE(process.started());
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].rfind("Cannot open temporary file: NO\xC9/TMP", 0), 0u)
        << outcome.messages[0];
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.records.empty());
}

// The action's process killed outright (mpirun's SIGKILL, the OOM killer)
// runs none of its own cleaning: the rank takes its work file away.
TEST_F(ActionProcessTest, AWorkFileOfAProcessKilledOutrightIsTakenAwayByTheRank) {
    for (const int load : {1, 2}) {
        SCOPED_TRACE("load " + std::to_string(load));
        ActionProcess process;
        std::string problem;
        ASSERT_TRUE(
            process.start([load](RunWatcher& w) { return load_in_process(w, load); }, problem))
            << problem;
        ASSERT_TRUE(wait_started(process, 60));
        ASSERT_EQ(work_files_in().size(), 1u);
        ASSERT_EQ(kill(process.pid(), SIGKILL), 0);
        ActionOutcome outcome;
        ASSERT_TRUE(wait_finished(process, outcome, 60));
        EXPECT_EQ(outcome.messages,
                  std::vector<std::string>{"the action's process was ended by signal 9"});
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    }
}

TEST_F(ActionProcessTest, AProcessThatDiesSaysHow) {
    const struct {
        int signal_number;
        const char* message;
    } cases[] = {
        {SIGKILL, "the action's process was ended by signal 9"},
        {SIGTERM, "the action's process was ended by signal 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ActionProcess process;
        std::string problem;
        const int signal_number = c.signal_number;
        ASSERT_TRUE(process.start(
            [signal_number](RunWatcher&) -> ActionOutcome {
                signal(signal_number, SIG_DFL);
                raise(signal_number);
                return ActionOutcome{};
            },
            problem));
        ActionOutcome outcome;
        ASSERT_TRUE(wait_finished(process, outcome, 60));
        EXPECT_FALSE(outcome.completed());
        EXPECT_EQ(outcome.messages, std::vector<std::string>{c.message});
    }
}

}  // namespace
