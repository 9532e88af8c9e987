// The two result files of the TIMED Test: a text report in aligned columns
// (setup item 9) and a comma-separated report of the same figures (item A),
// each appended once per run, and the bell at the end of a run.
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "setup/setup_values.h"
#include "timed/timed_runner.h"

// What the reports of one run are made of.
struct TimedResults {
    const TimedTestRow* rows = nullptr;
    int count = 0;  // rows that ran
    int32_t file_size = 0;
    const char* load_type = "";
    double total_test_time = 0.0;
    bool terminated = false;  // a series ended early (only the precise record tells)
};

// Append one report to the file of setup item 9 (text) or A (CSV), with the
// names and the comment of the setup. A file
// that does not open is skipped without a message (an operator may empty the
// item to skip a report); when it opens its name is shown on the saving
// screen (row 10 or 12). The report is written whole, in one write, under an
// exclusive lock on the file, so that the reports of two stations saving
// into the same file at once cannot interleave. A report that opened but did
// not reach the file whole (a failed or short write, a failed commit or
// close) shows "Cannot write: " and the name on its row in place of the
// file's line, and the result is 1; else 0. The outcome gets the file's
// fate (and the message); the text report, when it reached its file whole,
// its text.
int16_t save_text_results(const TimedResults& run, const SetupValues& setup,
                          ActionOutcome& outcome);
int16_t save_csv_results(const TimedResults& run, const SetupValues& setup, ActionOutcome& outcome);
// Appends the run's precise record to the precise result file beside the CSV
// result file (VEXBENCH.JSONL): every test that was timed, with its whole
// seconds, its span in nanoseconds, bytes, rates and transfer latencies;
// terminated when a series ended early. Nothing is shown. 0 when the record
// reached the file or the file did not open (skipped like a result file
// that does not open), 1 when it opened but the record did not reach it
// whole.
// The record's time is the start of the first test. The record and its
// fate go into the outcome.
int16_t save_precise_results(const TimedResults& run, const SetupValues& setup,
                             ActionOutcome& outcome);
// Five bell characters through the console.
void ring_bell();
