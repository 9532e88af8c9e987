// One series of the TIMED Test per record size: the work file, the five timed
// tests on it and their screen.
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "platform/latency_histogram.h"
#include "platform/temp_name.h"
#include "results/timed_test_names.h"
#include "setup/setup_limits.h"

constexpr int timed_row_room = max_record_sizes;     // one row per record size
constexpr int work_file_name_room = temp_name_room;  // 63 characters and a terminator
constexpr int load_type_room = setup_value_room;     // 79 characters and a terminator

inline constexpr const char* timed_test_subtitle = "LAN Benchmark TIMED Test";

// The precise figures of one test beside its whole seconds: what the precise
// result file gets.
struct TestFigures {
    int32_t start = 0;       // the calendar time the test started at
    int64_t ns = 0;          // the test's span on the monotonic clock
    int64_t transfers = 0;   // records read or written
    LatencySummary latency;  // of the single transfers
};

// The results of one record size.
struct TimedTestRow {
    int32_t record_size;
    double times[timed_test_count];  // seconds per test, -1.0 until timed
    double total;                    // sum of the five times, set by run_series
    TestFigures figures[timed_test_count];
};

using TimedOperation = int16_t (*)(FileHandle handle, int32_t file_size, int32_t record_size);

void reset_row(TimedTestRow& row, int32_t record_size);
// What a series shows on its screen besides its own figures, and where its
// messages are kept.
struct SeriesScreen {
    const char* load_type;
    const char* lan_name;
    ActionOutcome& outcome;
};

// Draws the series screen, creates the work file, times the five tests on it,
// then closes and deletes it (a file that cannot be deleted is named at row
// 22 and a key awaited). The work file is the station's own, created new for
// every series (create_work_file): a name that someone has taken since it
// was chosen moves on to the next letter where the template had X (the
// screen's name with it), and is not opened where it had none. 0 when all
// five ran, 1 when the work file did not open or a test was terminated.
int16_t run_series(TimedTestRow& row, int32_t file_size, char* work_file_name, size_t letter_at,
                   const SeriesScreen& screen);
// Shows the label, times the operation in whole calendar seconds and shows
// the seconds at column 40 of the screen row. 0 when timed, 1 when the
// operation reported a failed transfer ("*** Test Terminated ***", the row
// kept in the outcome when one is given). When figures are given they get
// the span on the monotonic clock, the transfers and their latencies.
int16_t run_one_test(int16_t screen_row, const char* label, TimedOperation operation,
                     FileHandle handle, int32_t file_size, int32_t record_size, double& seconds,
                     TestFigures* figures = nullptr, ActionOutcome* outcome = nullptr);
