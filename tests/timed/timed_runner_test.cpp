#include "timed/timed_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/cache_mode.h"
#include "platform/faults.h"
#include "platform/mounts.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "timed/timed_action.h"
#include "timed/timed_fixtures.h"

namespace {

constexpr const char* work_name = "TMP03114";
constexpr const char* error_pause = "Error occurred.  Press any key to return to main menu.";

using TimedRunnerTest = TimedStationTest;

// -- One series ----------------------------------------------------------

TEST_F(TimedRunnerTest, SeriesScreenShowsTheRunAndEachTestsSeconds) {
    copy_text(setup_value('1'), setup_value_room, "Token ring, 4 Mbit");
    TimedTestRow row;
    reset_row(row, 4096);
    ASSERT_EQ(run_series(row, 1048576, work_name, "three stations"), 0);

    const MemoryConsole& s = *screen;
    EXPECT_EQ(s.trimmed_from(2, 10), title_line);
    EXPECT_EQ(s.trimmed_from(4, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(s.trimmed_from(6, 10), "Type of load  : three stations");
    EXPECT_EQ(s.trimmed_from(7, 10), "LAN under test: Token ring, 4 Mbit");
    EXPECT_EQ(s.trimmed_from(8, 10), "File   name: TMP03114");
    EXPECT_EQ(s.trimmed_from(9, 10), "File   size:    1 Mbytes");
    EXPECT_EQ(s.trimmed_from(10, 10), "Record size:    4 Kbytes");
    EXPECT_EQ(s.row_text(12).substr(10),
              std::string("Test") + std::string(27, ' ') + "Time" + std::string(35, ' '));
    EXPECT_EQ(s.text_at(13, 10, 35), "----" + std::string(27, ' ') + "----");
    for (int i = 0; i < 5; ++i) {
        const std::string label = timed_test_labels[i];
        const std::string seconds = " " + std::to_string(2 * i + 1) + ".0 seconds";
        EXPECT_EQ(s.trimmed_from(14 + i, 10),
                  label + std::string(30 - label.size(), ' ') + " " + seconds);
    }
    // The number ends under the last letter of the heading.
    EXPECT_EQ(s.text_at(18, 40, 5), "  9.0");
    EXPECT_EQ(s.trimmed_from(19, 0), "");

    const double expected[] = {1.0, 3.0, 5.0, 7.0, 9.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.times[i], expected[i]);
    EXPECT_EQ(row.total, 25.0);
    EXPECT_FALSE(exists(work_name));
}

TEST_F(TimedRunnerTest, SeriesScreenShowsLongValuesAsTheConsoleWrapsThem) {
    // A load type or LAN name of 79 characters runs past column 79; the
    // console wraps the rest onto the next row, whose own line, drawn after
    // it, covers all of it but the first ten columns.
    const std::string long_type(79, 'L');
    copy_text(setup_value('1'), setup_value_room, std::string(79, 'N').c_str());
    TimedTestRow row;
    reset_row(row, 512);
    ASSERT_EQ(run_series(row, 2048, work_name, long_type.c_str()), 0);
    EXPECT_EQ(screen->trimmed_from(6, 0),
              std::string(10, ' ') + "Type of load  : " + std::string(54, 'L'));
    EXPECT_EQ(screen->trimmed_from(7, 0),
              std::string(10, 'L') + "LAN under test: " + std::string(54, 'N'));
    EXPECT_EQ(screen->trimmed_from(8, 0), std::string(10, 'N') + "File   name: TMP03114");
    EXPECT_EQ(screen->trimmed_from(9, 0), std::string(10, ' ') + "File   size:    2 Kbytes");
}

// The work file is always the station's own, created new for the series:
// whatever has taken its name since it was chosen belongs to someone else
// and is neither opened, nor written, nor deleted. Where the template had X
// the series moves on to the next letter (the screen names the file it
// times); a name the operator chose (no X) is refused.
TEST_F(TimedRunnerTest, ANameTakenMeanwhileIsNeverOpened) {
    const struct {
        const char* name;
        size_t letter_at;
        std::vector<std::string> taken;
        int result;
        const char* timed;  // the file the series timed, "" for none
    } cases[] = {
        {"TMP03114", 3, {"TMP03114"}, 0, "TMPa3114"},
        {"TMPa3114", 3, {"TMPa3114", "TMPb3114"}, 0, "TMPc3114"},
        {"TMPz3114", 3, {"TMPz3114"}, 1, ""},
        {"WORK.TMP", no_letter, {"WORK.TMP"}, 1, ""},
        {"WORK.TMP", no_letter, {}, 0, "WORK.TMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& taken : c.taken) write_file(taken, "another station's file");
        TimedTestRow row;
        reset_row(row, 512);
        ActionOutcome outcome;
        char name[temp_name_room];
        copy_text(name, sizeof name, c.name);
        EXPECT_EQ(run_series(row, 1024, name, c.letter_at, SeriesScreen{"", "LAN", outcome}),
                  c.result);
        for (const std::string& taken : c.taken) {
            EXPECT_EQ(read_file(taken), "another station's file") << taken;
            unlink(taken.c_str());
        }
        if (c.result == 0) {
            EXPECT_STREQ(name, c.timed);
            EXPECT_EQ(screen->trimmed_from(8, 10), std::string("File   name: ") + c.timed);
            EXPECT_FALSE(exists(c.timed));
            EXPECT_TRUE(outcome.messages.empty());
        } else {
            EXPECT_EQ(screen->trimmed_from(12, 10), std::string("Cannot open workfile: ") + name);
            EXPECT_EQ(outcome.messages,
                      std::vector<std::string>{std::string("Cannot open workfile: ") + name});
        }
        EXPECT_EQ(entries_besides_records(), std::vector<std::string>{});
    }
}

TEST_F(TimedRunnerTest, RunOneTestTakesTheClockAroundTheOperationOnly) {
    static int calls;
    calls = 0;
    TimedOperation counting = [](FileHandle, int32_t, int32_t) -> int16_t {
        ++calls;
        return 0;
    };
    double seconds = -1.0;
    EXPECT_EQ(run_one_test(16, "Sequential write", counting, -1, 100, 10, seconds), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seconds, 1.0);
    EXPECT_EQ(screen->trimmed_from(16, 10),
              "Sequential write" + std::string(14, ' ') + "  1.0 seconds");

    TimedOperation failing = [](FileHandle, int32_t, int32_t) -> int16_t { return 1; };
    seconds = -1.0;
    EXPECT_EQ(run_one_test(17, "Random read", failing, -1, 100, 10, seconds), 1);
    EXPECT_EQ(seconds, -1.0);
    EXPECT_EQ(screen->trimmed_from(17, 10),
              "Random read" + std::string(19, ' ') + "*** Test Terminated ***");
}

// -- Whole runs ------------------------------------------------------------

class TimedRunTest : public TimedStationTest {
  protected:
    TimedRunTest() {
        screen_at_last_pause().clear();
        screen->on_empty = capture_pause;
    }
};

TEST_F(TimedRunTest, CompleteRunShowsSavingScreenAndRingsTheBell) {
    use_record_sizes({512, 4096, 16384});
    screen->push_keys("two loads\r");
    EXPECT_EQ(timed_test(65536, "TMPXXXXX"), 0);

    EXPECT_EQ(paused_text(2, 10), title_line);
    EXPECT_EQ(paused_text(6, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(paused_text(8, 10), "Saving results");
    EXPECT_EQ(paused_text(10, 10), "Text result file: VEXBENCH.TXT");
    EXPECT_EQ(paused_text(12, 10), "CSV  result file: VEXBENCH.CSV");
    EXPECT_EQ(paused_text(15, 10), "Timed test complete.  Press any key to return to main menu.");
    EXPECT_EQ(screen->trimmed_from(15, 10), "");
    EXPECT_EQ(screen->bells(), 5);
    EXPECT_EQ(screen->keys_left(), 0u);
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"VEXBENCH.CSV", "VEXBENCH.JSONL", "VEXBENCH.TXT"}));

    // Three rows of whole seconds: 1, 3, ... 29, totals 25, 75 and 125.
    const std::string text = read_file("VEXBENCH.TXT");
    EXPECT_NE(text.find("Load Type: two loads\r\n"), std::string::npos);
    EXPECT_NE(text.find("File size:   64 Kbytes\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nRandom write       :         9.0        19.0        29.0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n  Total            :        25.0        75.0       125.0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Total test time    :  225.0 seconds\r\n"), std::string::npos);
    EXPECT_NE(read_file("VEXBENCH.CSV").find("\"Total time         :\", 225.0\r\n"),
              std::string::npos);
}

std::vector<std::string> prompt_screen;
bool work_file_at_prompt;

TEST_F(TimedRunTest, PromptAsksForTheLoadTypeBeforeAnythingIsTimed) {
    use_record_sizes({512});
    prompt_screen.clear();
    screen->on_empty = [](MemoryConsole& console) -> int {
        if (!prompt_screen.empty()) return ' ';
        for (int r = 0; r < screen_rows; ++r) prompt_screen.push_back(console.row_text(r));
        // Where the typed line will stand.
        prompt_screen.push_back(std::to_string(console.cursor_row()) + "," +
                                std::to_string(console.cursor_column()));
        work_file_at_prompt = exists(work_name);
        return key::enter;
    };
    EXPECT_EQ(timed_test(1024, "TMPXXXXX"), 0);
    ASSERT_EQ(prompt_screen.size(), 26u);
    const std::string expected[] = {
        "",
        "",
        title_line,
        "",
        "LAN Benchmark TIMED Test",
        "",
        "Please enter the type of network load being imposed",
        "on the network at this time and then press ENTER.",
        "",
        "Pressing ENTER starts the Timed Test.",
        "",
        "Type of network load:",
    };
    for (int r = 0; r < 12; ++r) {
        std::string row = prompt_screen[static_cast<size_t>(r)].substr(10);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        EXPECT_EQ(row, expected[r]) << "row " << r;
    }
    EXPECT_EQ(prompt_screen[25], "11,32");
    EXPECT_FALSE(work_file_at_prompt);
}

TEST_F(TimedRunTest, NoBellWhenTheSetupSaysNo) {
    copy_text(setup_value('B'), setup_value_room, "No");
    use_record_sizes({512});
    screen->push_keys("\r");
    EXPECT_EQ(timed_test(1024, "TMPXXXXX"), 0);
    EXPECT_EQ(screen->bells(), 0);
}

TEST_F(TimedRunTest, EightRecordSizesGiveEightRowsAndTheNinthSlotIsNotRead) {
    // The ninth slot holds 777, not a size: the list holds at most eight.
    use_record_sizes({512, 1024, 2048, 3000, 4096, 8192, 12000, 16384, 777});
    screen->push_keys("\r");
    EXPECT_EQ(timed_test(16384, "TMPXXXXX"), 0);
    const std::string text = read_file("VEXBENCH.TXT");
    const size_t header = text.find("Record size (bytes):");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(text.substr(header, text.find("\r\n", header) - header),
              "Record size (bytes):   512 bytes    1 Kbytes    2 Kbytes    2 Kbytes    4 Kbytes"
              "    8 Kbytes   11 Kbytes   16 Kbytes");
    EXPECT_NE(text.find("Total test time    : 1600.0 seconds"), std::string::npos);
    EXPECT_FALSE(exists(work_name));
}

TEST_F(TimedRunTest, EndOfInputAtThePromptCountsAsAnEmptyLoadType) {
    use_record_sizes({512});
    screen->push_key(key::end_of_input);
    EXPECT_EQ(timed_test(1024, "TMPXXXXX"), 0);
    EXPECT_NE(read_file("VEXBENCH.TXT").find("\r\nLoad Type: \r\n"), std::string::npos);
    EXPECT_NE(read_file("VEXBENCH.CSV").find("\"Load Type: \",\"\"\r\n"), std::string::npos);
}

TEST_F(TimedRunTest, LoadTypeTakesAtMost79Characters) {
    use_record_sizes({512});
    screen->push_keys(std::string(100, 'q') + "\r");
    EXPECT_EQ(timed_test(1024, "TMPXXXXX"), 0);
    EXPECT_NE(read_file("VEXBENCH.TXT").find("Load Type: " + std::string(79, 'q') + "\r\n"),
              std::string::npos);
}

// -- Failures ------------------------------------------------------------------

TEST_F(TimedRunTest, WorkFileThatCannotBeOpenedLeavesTheResultFilesAlone) {
    write_file("VEXBENCH.TXT", "earlier report\r\n");
    use_record_sizes({512, 4096});
    screen->push_keys("load\r");
    EXPECT_EQ(timed_test(65536, "NODIR/TMPXXXXX"), 1);

    EXPECT_EQ(paused_text(4, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(paused_text(6, 10), "Type of load  : load");
    EXPECT_EQ(paused_text(10, 10), "Record size:  512 bytes");  // the first series
    EXPECT_EQ(paused_text(12, 10), "Cannot open workfile: NODIR/TMP03114");
    EXPECT_EQ(paused_text(13, 0), "");
    EXPECT_EQ(paused_text(20, 10), error_pause);
    EXPECT_EQ(screen->trimmed_from(20, 10), "");
    EXPECT_EQ(read_file("VEXBENCH.TXT"), "earlier report\r\n");
    EXPECT_FALSE(exists("VEXBENCH.CSV"));
    EXPECT_EQ(screen->bells(), 0);
}

// Under --cache direct on a file system that keeps its files in memory, the
// TIMED Test says why on its first screen and times nothing: no prompt, no
// work file, no report, no record.
TEST_F(TimedRunTest, DirectTransfersWhereTheFilesAreInMemoryAreRefusedOnTheFirstScreen) {
    ActionOutcome outcome;
    {
        const CurrentDirectoryMounted tmpfs("", "rw - tmpfs tmpfs rw");
        ASSERT_FALSE(tmpfs.real().empty());
        set_cache_mode(CacheMode::direct);
        outcome = timed_test(setup_values());
        set_cache_mode(CacheMode::keep);
    }

    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(paused_text(4, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(paused_text(10, 10), "Cannot use --cache direct:");
    EXPECT_EQ(paused_text(11, 10), "tmpfs keeps its files in memory");
    EXPECT_EQ(paused_text(13, 10), "Press any key to return to main menu.");
    EXPECT_EQ(outcome.messages, std::vector<std::string>{
                                    "Cannot use --cache direct: tmpfs keeps its files in memory"});
    EXPECT_EQ(directory_entries(), std::vector<std::string>{});
}

std::vector<std::string> at_prompt;

// On a client known to store files late (davfs2), the TIMED Test warns at
// its prompt and again beside "Timed test complete.", where the operator
// would otherwise take the reports for written; the warning is the
// outcome's too.
TEST_F(TimedRunTest, AClientThatStoresResultsLateIsWarnedOfAtThePromptAndAtTheEnd) {
    const CurrentDirectoryMounted davfs("", "rw - fuse http://10.9.0.1/dav rw,user_id=0");
    ASSERT_FALSE(davfs.real().empty());
    at_prompt.clear();
    screen->on_empty = [](MemoryConsole& console) -> int {
        if (at_prompt.empty()) {
            for (int r = 0; r < screen_rows; ++r) at_prompt.push_back(console.row_text(r));
            return key::enter;
        }
        return capture_pause(console);
    };
    const ActionOutcome outcome = timed_test(setup_values());

    const std::string warning =
        "Warning: results on davfs may reach the server late or not at all.";
    ASSERT_EQ(at_prompt.size(), static_cast<size_t>(screen_rows));
    EXPECT_EQ(at_prompt[22].substr(10, warning.size()), warning);
    EXPECT_EQ(paused_text(15, 10), "Timed test complete.  Press any key to return to main menu.");
    EXPECT_EQ(paused_text(22, 10), warning);
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{warning});
    EXPECT_EQ(outcome.result, 0);
}

// A station whose process number is the same as this one's is running a
// load on the rule's name: the TIMED Test times a file of its own and leaves
// the other station's file as it is.
TEST_F(TimedRunTest, AnotherStationsWorkFileOfTheNameIsLeftAlone) {
    write_file("TMP03114", "another station's work file");
    use_record_sizes({512});
    screen->push_keys("load\r");
    EXPECT_EQ(timed_test(4096, "TMPXXXXX"), 0);
    EXPECT_EQ(paused_text(8, 10), "Saving results");
    EXPECT_EQ(read_file("TMP03114"), "another station's work file");
    EXPECT_FALSE(exists("TMPa3114"));
    EXPECT_NE(read_file("VEXBENCH.TXT").find("Load Type: load\r\n"), std::string::npos);
}

TEST_F(TimedRunTest, TemplateLongerThanTheNameIsCut) {
    use_record_sizes({512});
    const std::string long_template = "NODIR/" + std::string(70, 'A');
    screen->push_keys("\r");
    EXPECT_EQ(timed_test(1024, long_template.c_str()), 1);
    // 48 characters of the name fit behind the message; the rest wraps.
    const std::string shown = paused_text(12, 32) + paused_text(13, 0);
    EXPECT_EQ(shown, long_template.substr(0, 63));
}

// A server that refuses the delete for a moment (smbnetfs answers EBUSY
// until the file's release has reached it) is asked again; one that keeps
// refusing for about two seconds has the file named, and a key awaited,
// before the run goes on.
class RefusingForAWhileClock : public StepClock {
  public:
    void sleep_hundredths(int hundredths) override {
        slept += hundredths;
        if (++sleeps == refusals) clear_faults();
    }
    int refusals = 0;  // the delete goes through after this many waits
    int sleeps = 0;
    int slept = 0;
};

int delete_pauses;

TEST_F(TimedRunTest, ADeleteRefusedForAWhileIsAskedAgainThenNamed) {
    const struct {
        int refusals;
        bool named;
    } cases[] = {{1, false}, {5, false}, {20, false}, {21, true}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        RefusingForAWhileClock refusing;
        refusing.refusals = c.refusals;
        set_clock(&refusing);
        use_record_sizes({512, 1024});
        screen->push_keys("load\r");
        delete_pauses = 0;
        screen->on_empty = [](MemoryConsole& console) {
            if (console.trimmed_from(22, 10).rfind("Cannot delete work file: TMP", 0) == 0)
                ++delete_pauses;
            return capture_pause(console);
        };
        inject_faults(FaultPlan{op_delete, 1, true, EBUSY});
        const int16_t result = timed_test(2048, "TMPXXXXX");
        clear_faults();
        set_clock(&clock);
        if (!c.named) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(refusing.sleeps, c.refusals);
            EXPECT_EQ(paused_text(15, 10),
                      "Timed test complete.  Press any key to return to main menu.");
            EXPECT_EQ(delete_pauses, 0);
            EXPECT_FALSE(exists(work_name));
        } else {
            // About two seconds of waits, then the name and a key. The next
            // series does not take the file that stayed for its own: it
            // moves on to the next letter, and the run completes.
            EXPECT_GE(refusing.slept, 150);
            EXPECT_EQ(delete_pauses, c.refusals == 21 ? 1 : 2);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(exists(work_name));
            EXPECT_EQ(paused_text(15, 10),
                      "Timed test complete.  Press any key to return to main menu.");
            EXPECT_EQ(exists("TMPa3114"), c.refusals != 21);
            delete_file(work_name);
            delete_file("TMPa3114");
        }
        delete_file("VEXBENCH.TXT");
        delete_file("VEXBENCH.CSV");
    }
}

// A report that did not reach its result file ends the run with the error
// pause in place of "Timed test complete.", and the run reports the failure;
// the other report is still saved and the bell still calls the operator.
TEST_F(TimedRunTest, AReportThatWasNotWrittenEndsTheRunWithAnError) {
    for (const long failing : {1L, 2L}) {
        SCOPED_TRACE(failing == 1 ? "text report" : "CSV report");
        use_record_sizes({512});
        screen->push_keys("load\r");
        const int bells_before = screen->bells();
        inject_faults(FaultPlan{op_text_write, failing, false, ENOSPC});
        EXPECT_EQ(timed_test(1024, "TMPXXXXX"), 1);
        clear_faults();
        EXPECT_EQ(paused_text(15, 10), error_pause);
        EXPECT_EQ(paused_text(10, 10),
                  failing == 1 ? "Cannot write: VEXBENCH.TXT" : "Text result file: VEXBENCH.TXT");
        EXPECT_EQ(paused_text(12, 10),
                  failing == 2 ? "Cannot write: VEXBENCH.CSV" : "CSV  result file: VEXBENCH.CSV");
        EXPECT_EQ(exists("VEXBENCH.TXT") && file_size("VEXBENCH.TXT") > 0, failing != 1);
        EXPECT_EQ(exists("VEXBENCH.CSV") && file_size("VEXBENCH.CSV") > 0, failing != 2);
        EXPECT_EQ(screen->bells() - bells_before, 5);
        delete_file("VEXBENCH.TXT");
        delete_file("VEXBENCH.CSV");
    }
}

struct Termination {
    const char* name;
    FileOpKind kind;
    long fail_at;  // among the calls of that kind
    int row;       // where "*** Test Terminated ***" stands
};

// 8192-byte file in 4096-byte records: two transfers per test.
TEST_F(TimedRunTest, FailedTransferTerminatesTheRunAndSavesNothing) {
    const Termination cases[] = {
        {"append write", op_write, 1, 14},     {"sequential read", op_read, 2, 15},
        {"sequential write", op_write, 3, 16}, {"random read", op_read, 3, 17},
        {"random write", op_write, 6, 18},
    };
    for (const Termination& c : cases) {
        SCOPED_TRACE(c.name);
        use_record_sizes({4096, 512});
        screen->push_keys("load\r");
        inject_faults(FaultPlan{c.kind, c.fail_at, false, EIO});
        EXPECT_EQ(timed_test(8192, "TMPXXXXX"), 1);
        clear_faults();

        EXPECT_EQ(paused_text(c.row, 40), "*** Test Terminated ***");
        for (int r = 14; r < c.row; ++r)
            EXPECT_NE(paused_text(r, 40).find(" seconds"), std::string::npos);
        for (int r = c.row + 1; r <= 18; ++r) EXPECT_EQ(paused_text(r, 0), "");
        EXPECT_EQ(paused_text(10, 10), "Record size:    4 Kbytes");  // no later series ran
        EXPECT_EQ(paused_text(20, 10), error_pause);
        // The reports get nothing; the precise file gets the run, terminated.
        EXPECT_EQ(directory_entries(), std::vector<std::string>{"VEXBENCH.JSONL"})
            << "work file or result file left";
        EXPECT_NE(read_file("VEXBENCH.JSONL").find("\"terminated\":true"), std::string::npos);
        std::remove("VEXBENCH.JSONL");
    }
}

// Whichever call on the work file fails, the run ends either with the error
// pause and no result file, or complete with both reports; the work file
// never stays behind.
TEST_F(TimedRunTest, EveryFailingWorkFileCallEndsTheRunCleanly) {
    use_record_sizes({4096, 2048});
    const unsigned kinds = op_open | op_seek | op_read | op_write;
    screen->push_keys("\r");
    inject_faults(FaultPlan{kinds, 0, false, EIO});
    ASSERT_EQ(timed_test(8192, "TMPXXXXX"), 0);
    const long calls = counted_file_calls();
    clear_faults();
    const std::string complete_text = read_file("VEXBENCH.TXT");
    const std::string complete_csv = read_file("VEXBENCH.CSV");

    int failed_runs = 0;
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        delete_file("VEXBENCH.TXT");
        delete_file("VEXBENCH.CSV");
        delete_file("VEXBENCH.JSONL");
        screen->push_keys("\r");
        inject_faults(FaultPlan{kinds, k, false, EIO});
        const int16_t result = timed_test(8192, "TMPXXXXX");
        clear_faults();
        if (result == 1) {
            ++failed_runs;
            EXPECT_EQ(paused_text(20, 10), error_pause);
            // Only the precise record of the terminated run.
            EXPECT_EQ(directory_entries(), std::vector<std::string>{"VEXBENCH.JSONL"});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(read_file("VEXBENCH.TXT").size(), complete_text.size());
            EXPECT_EQ(read_file("VEXBENCH.CSV").size(), complete_csv.size());
            EXPECT_FALSE(exists(work_name));
        }
    }
    EXPECT_GT(failed_runs, 0);
}

}  // namespace
