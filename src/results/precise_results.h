// The precise result file: beside the CSV result file (setup item A), a JSON
// Lines file that gets one record for every TIMED Test, every run of a load
// and every data base build, with nanosecond times, rates and latency
// percentiles. The screens and the two reports stay as they are; this file
// is what a script reads when whole seconds say too little.
//
// A record is one JSON object on one line (UTF-8, ending in a line feed),
// built after the work it describes and appended whole in one write under
// the same lock as the reports. The records are put together in
// results/record_json.h, which alone of the program's headers brings in the
// JSON library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/action_outcome.h"

// The name of the JSON Lines file for a CSV result file's name: its
// extension replaced by .JSONL (VEXBENCH.CSV gives VEXBENCH.JSONL), or .JSONL
// appended to a last path component without one. Empty for an empty name.
std::string precise_file_name(const char* csv_name);

// The start of a calendar time in ISO 8601, UTC: "2026-12-24T11:49:03Z".
std::string iso_utc_time(int32_t time);
// A time of the real-time clock in nanoseconds since the epoch, in ISO 8601,
// UTC, to the microsecond: "2026-12-24T11:49:03.123456Z". Six digits are
// what the clocks of two stations can be compared to at best, and what
// Python's datetime reads.
std::string iso_utc_time_us(int64_t wall_ns);

// Bytes a second in megabytes of 1,000,000 (0 when no time passed), and
// operations a second.
double megabytes_per_second(int64_t bytes, int64_t ns);
double per_second(int64_t count, int64_t ns);

// Appends one record, a JSON object as one line of text without its line
// end, to the precise result file beside the CSV result file `csv_name`, and
// notes in the outcome the record and what became of it. An empty name
// (setup item A emptied to skip the reports) skips the record: it is kept
// in the outcome, and no file is tried.
void append_precise_line(ActionOutcome& outcome, const std::string& line, const char* csv_name);
