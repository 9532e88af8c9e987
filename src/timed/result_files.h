// The two result files of the TIMED Test: a text report in aligned columns
// (setup item 9) and a comma-separated report of the same figures (item A),
// each appended once per run, and the bell at the end of a run.
#pragma once

#include <cstdint>

#include "timed/timed_runner.h"

// Append one report to the file of setup item 9 (text) or A (CSV). A file
// that does not open is skipped without a message; when it opens its name is
// shown on the saving screen (row 10 or 12). The report is written whole, in
// one write, under an exclusive lock on the file, so that the reports of two
// stations saving into the same file at once cannot interleave.
void save_text_results(const TimedTestRow* rows, int count, int32_t file_size,
                       const char* load_type, double total_test_time);
void save_csv_results(const TimedTestRow* rows, int count, int32_t file_size, const char* load_type,
                      double total_test_time);
// Five bell characters through the console.
void ring_bell();
