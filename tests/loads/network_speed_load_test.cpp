#include "loads/network_speed_load.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/console_io.h"
#include "loads_test_support.h"
#include "platform/faults.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

class NetworkSpeedLoadTest : public StationTest {
  protected:
    NetworkSpeedLoadTest() { set_process_number(3114); }
    ScopedTestClock clock;
};

TEST_F(NetworkSpeedLoadTest, ShowsTheCountEveryTenthStepAndGoesOnAcrossRuns) {
    struct Case {
        std::vector<RunScript> runs;
        std::string row10;
    };
    const Case cases[] = {
        {{{0, 'N'}}, ""},  // ESC before the first step
        {{{9, 'N'}}, ""},  // not yet ten steps
        {{{10, 'N'}}, "10 bytes"},
        {{{25, 'N'}}, "20 bytes"},
        {{{25, 'Y'}, {4, 'N'}}, "20 bytes"},  // the counts go on: 29
        {{{25, 'Y'}, {5, 'N'}}, "30 bytes"},  // and 30 is shown
        {{{3, 'y'}, {3, 'y'}, {4, 'n'}}, "10 bytes"},
    };
    for (const Case& c : cases) {
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        script_runs(screen_now, c.runs);
        network_speed_load();
        SCOPED_TRACE(screen_now.screen_text());
        EXPECT_EQ(screen_now.keys_left(), 0u);
        EXPECT_EQ(screen_now.trimmed_from(10, 15), c.row10);
        EXPECT_TRUE(entries_besides_records().empty());
        set_console_device(&*screen);
    }
}

TEST_F(NetworkSpeedLoadTest, DrawsItsScreenAndStampsAnInstantRun) {
    script_runs(*screen, {{0, 'N'}});
    network_speed_load();
    EXPECT_EQ(screen->trimmed_from(2, 10), "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
    EXPECT_EQ(screen->trimmed_from(5, 15), "Load type : Network Speed Load");
    EXPECT_EQ(screen->trimmed_from(7, 15), "Using file: TMP03114");
    EXPECT_EQ(screen->trimmed_from(14, 15), "Press the ESC key to suspend load.");
    EXPECT_EQ(screen->trimmed_from(16, 15), "Load starts at: " + local_hms(clock->seconds));
    EXPECT_EQ(screen->trimmed_from(18, 15), "         after:  0.00 seconds.");
}

// A console that notes, at every flush, how many polls came before it and
// what row 16 showed.
class FlushNotingConsole : public MemoryConsole {
  public:
    std::vector<std::pair<long, std::string>> flushes;
    void flush() override {
        MemoryConsole::flush();
        flushes.emplace_back(polls(), trimmed_from(16, 15));
    }
};

// The terminal shows what was written when it is brought up to date: a run's
// start stamp reaches it before the run's first step, so that whoever times
// the load by the screen times its steps, not a refresh more.
TEST_F(NetworkSpeedLoadTest, EachRunsStartStampIsShownBeforeItsFirstStep) {
    FlushNotingConsole console;
    set_console_device(&console);
    script_runs(console, {{3, 'Y'}, {2, 'N'}});  // the second run's first poll is the 5th
    network_speed_load();
    set_console_device(&*screen);
    const std::string stamp = "Load starts at: " + local_hms(clock->seconds);
    for (const long first_poll : {0L, 4L}) {
        bool shown = false;
        for (const auto& [polls, row16] : console.flushes)
            shown = shown || (polls == first_poll && row16 == stamp);
        EXPECT_TRUE(shown) << "the run whose first poll is poll " << first_poll;
    }
}

TEST_F(NetworkSpeedLoadTest, ShowsErrorsFromTheCountAfterTheFirstFailedTransfer) {
    struct Case {
        FaultPlan faults;
        long steps;
        std::string row10;
    };
    const Case cases[] = {
        {{op_write, 13, false, EIO}, 20, "20 bytes  Errors: 0 read  1 write"},
        {{op_read, 10, false, EIO}, 20, "20 bytes  Errors: 1 read  0 write"},
        // The line shows the counts that its step started with.
        {{op_write, 20, false, EIO}, 20, "20 bytes"},
        {{op_write, 20, false, EIO}, 30, "30 bytes  Errors: 0 read  1 write"},
        // Once shown, the error part comes with every count.
        {{op_write, 15, true, ENOSPC}, 30, "30 bytes  Errors: 0 read  15 write"},
        {{op_read | op_write, 1, true, EIO}, 20, "20 bytes  Errors: 19 read  19 write"},
        // A failing commit is not a failed transfer.
        {{op_duplicate, 1, true, EIO}, 20, "20 bytes"},
    };
    for (const Case& c : cases) {
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        script_runs(screen_now, {{c.steps, 'N'}});
        // The plan counts only its kinds; the open is not among them.
        inject_faults(c.faults);
        network_speed_load();
        clear_faults();
        EXPECT_EQ(screen_now.trimmed_from(10, 15), c.row10) << screen_now.screen_text();
        set_console_device(&*screen);
    }
}

// Whenever the screen is looked at between two steps, it shows what writing
// the count line at every tenth step leaves: the count of the last tenth step
// and the errors before its transfers, the cursor behind the line; before the
// first tenth step of the load, nothing at row 10 and the cursor behind the
// start line. Over two runs, with reads failing from the 19th step and writes
// from the 20th.
TEST_F(NetworkSpeedLoadTest, EveryLookBetweenStepsShowsTheLineOfTheLastTenthStep) {
    LookingConsole console;
    set_console_device(&console);
    script_runs(console, {{25, 'Y'}, {20, 'N'}});  // steps 1-25 and 26-45
    // The plan counts the write and then the read of every step: the 38th
    // call is the read of step 19.
    inject_faults({op_read | op_write, 38, true, EIO});
    auto errors_after = [](long step, long first_failing) {
        return step >= first_failing ? step - first_failing + 1 : 0;
    };
    std::string row10(80, ' ');
    int cursor_row = 16, cursor_column = 39;  // behind "Load starts at: HH:MM:SS"
    long looks = 0;
    console.look = [&](const MemoryConsole& shown, long poll) {
        if (poll == 26) cursor_row = 16, cursor_column = 39;  // the second run's start line
        const long steps = poll <= 25 ? poll : poll - 1;      // poll 25 saw the ESC
        if (steps > 0 && steps % 10 == 0 && poll != 26) {
            char line[80];
            const long reads = errors_after(steps - 1, 19), writes = errors_after(steps - 1, 20);
            int length = std::snprintf(line, sizeof line, "%ld bytes", steps);
            if (reads != 0 || writes != 0) {
                length += std::snprintf(line + length, sizeof line - length,
                                        "  Errors: %ld read  %ld write", reads, writes);
            }
            row10 = written_over(row10, 15, line);
            cursor_row = 10, cursor_column = 15 + length;
        }
        SCOPED_TRACE("poll " + std::to_string(poll));
        ++looks;
        EXPECT_EQ(shown.row_text(10), row10);
        EXPECT_EQ(shown.cursor_row(), cursor_row);
        EXPECT_EQ(shown.cursor_column(), cursor_column);
    };
    network_speed_load();
    clear_faults();
    console.look = nullptr;
    EXPECT_EQ(looks, 47);
    EXPECT_EQ(console.trimmed_from(10, 15), "40 bytes  Errors: 21 read  20 write");
    EXPECT_EQ(console.keys_left(), 0u);
    set_console_device(&*screen);
}

TEST_F(NetworkSpeedLoadTest, KeepsItsOneByteFileUntilNThenDeletesIt) {
    script_runs(*screen, {{12, 'Y'}});
    screen->push_key_after_polls(13 + 3, key::escape);
    on_question(*screen, [](MemoryConsole&) {
        EXPECT_EQ(entries_besides_records(), std::vector<std::string>{"TMP03114"});
        EXPECT_EQ(file_size("TMP03114"), 1);
        return 'N';
    });
    network_speed_load();
    EXPECT_TRUE(entries_besides_records().empty());
    // The next start in the same program run uses the same name again.
    script_runs(*screen, {{1, 'N'}});
    network_speed_load();
    EXPECT_EQ(screen->trimmed_from(7, 15), "Using file: TMP03114");
    EXPECT_TRUE(entries_besides_records().empty());
}

// A file of the rule's name is another station's work file (one whose
// process number is the same): it is left as it is, and this station works
// on the next free name.
TEST_F(NetworkSpeedLoadTest, AnotherStationsFileOfTheNameIsLeftAlone) {
    write_file("TMP03114", std::string(100, 'Q'));
    on_question(*screen, [](MemoryConsole& shown) {
        EXPECT_EQ(shown.trimmed_from(7, 15), "Using file: TMPa3114");
        EXPECT_EQ(read_file("TMPa3114").size(), 1u);
        return 'n';
    });
    screen->push_key_after_polls(5, key::escape);
    network_speed_load();
    EXPECT_EQ(read_file("TMP03114"), std::string(100, 'Q'));
    EXPECT_FALSE(exists("TMPa3114"));
}

// A template without X names one file, the operator's: it is the load's
// own only when the load creates it. A file that has the name already is
// someone else's (another station's work file, a report, a planted file):
// the load refuses it and leaves it as it was, then works on a new one.
TEST_F(NetworkSpeedLoadTest, AFileNamedWithoutXIsCreatedNewOrRefused) {
    copy_text(setup_value('6'), setup_value_room, "WORK.TMP");
    write_file("WORK.TMP", std::string(100, 'Q'));
    screen->on_empty = [](MemoryConsole&) { return int{' '}; };
    EXPECT_EQ(network_speed_load(), 1);
    EXPECT_EQ(screen->trimmed_from(10, 15), "Cannot open temporary file: WORK.TMP");
    EXPECT_EQ(read_file("WORK.TMP"), std::string(100, 'Q'));

    ASSERT_EQ(unlink("WORK.TMP"), 0);
    on_question(*screen, [](MemoryConsole&) {
        EXPECT_EQ(read_file("WORK.TMP").size(), 1u);
        return 'n';
    });
    screen->push_key_after_polls(5, key::escape);
    EXPECT_EQ(network_speed_load(), 0);
    EXPECT_FALSE(exists("WORK.TMP"));
}

TEST_F(NetworkSpeedLoadTest, CutsALongTemplateToSixtyThreeCharactersBeforeNamingTheFile) {
    // Cut first, then named: the six X at characters 58 to 63 take the digits.
    copy_text(setup_value('6'), setup_value_room,
              (std::string(57, 'T') + "XXXXXX" + "YYYYYYY").c_str());
    const std::string expected = std::string(57, 'T') + "003114";
    on_question(*screen, [expected](MemoryConsole&) {
        EXPECT_EQ(entries_besides_records(), std::vector<std::string>{expected});
        return 'N';
    });
    screen->push_key_after_polls(1, key::escape);
    network_speed_load();
    EXPECT_TRUE(entries_besides_records().empty());
}

TEST_F(NetworkSpeedLoadTest, AStepIsItsSixFileOperationsOnTheSameByte) {
    NetworkSpeedState state;
    state.handle =
        open_file("work", open_read_write | open_binary | open_create, Sharing::deny_none);
    ASSERT_GE(state.handle, 0);
    state.byte = 'A';
    clear_faults();
    std::vector<long> due;
    for (int i = 0; i < 25; ++i) {
        if (network_speed_step(state)) due.push_back(state.step_count);
    }
    // seek, write, duplicate, close of the duplicate, seek, read
    EXPECT_EQ(counted_file_calls(), 25 * 6);
    EXPECT_EQ(due, (std::vector<long>{10, 20}));
    EXPECT_EQ(state.byte, 'A');
    EXPECT_EQ(state.read_errors + state.write_errors, 0);
    EXPECT_EQ(read_file("work"), "A");
    EXPECT_EQ(screen->screen_text(), std::string(25, '\n'));  // nothing drawn
    close_file(state.handle);
}

TEST_F(NetworkSpeedLoadTest, CountsPastSixteenBitsInFull) {
    NetworkSpeedState state;
    state.step_count = 1234570 - 1;
    state.write_errors = 40000;
    state.handle = open_file("work", open_read_write | open_create, Sharing::deny_none);
    ASSERT_TRUE(network_speed_step(state));
    show_network_count(state);
    EXPECT_EQ(screen->trimmed_from(10, 15), "1234570 bytes  Errors: 0 read  40000 write");
    close_file(state.handle);
}

}  // namespace
