// The precise result file: beside the CSV result file (setup item A), a JSON
// Lines file that gets one record for every TIMED Test, every run of a load
// and every data base build, with nanosecond times, rates and latency
// percentiles. The screens and the two reports stay as they are; this file
// is what a script reads when whole seconds say too little.
//
// A record is one JSON object on one line (UTF-8, ending in a line feed),
// built after the work it describes and appended whole in one write under
// the same lock as the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/latency_histogram.h"
#include "results/rate_samples.h"

// The name of the JSON Lines file for a CSV result file's name: its
// extension replaced by .JSONL (VEXBENCH.CSV gives VEXBENCH.JSONL), or .JSONL
// appended to a last path component without one. Empty for an empty name.
std::string precise_file_name(const char* csv_name);

// A text of the program's 8-bit characters (Latin-1, as typed) in UTF-8.
std::string utf8_of_latin1(const char* text);

// The start of a calendar time in ISO 8601, UTC: "2026-12-24T11:49:03Z".
std::string iso_utc_time(int32_t time);

// The fields every record begins with: its type ("timed", "load" or
// "build"), the time its work started, the host, the station's process
// number, the program's version and the twelve setup values by item key.
nlohmann::json record_start(const char* type, int32_t start_time);

// Fields that every record begun from now on carries as well (a null or
// empty object: none), for a runner that drives the program's actions and
// marks their records: a run of many stations gives each its "fleet" object.
void set_record_extras(const nlohmann::json& extras);

// p50, p90, p99, p999 and max in nanoseconds.
nlohmann::json latency_json(const LatencySummary& summary);

// {"interval_s": ..., "counts": [...]}.
nlohmann::json samples_json(const RateSamples& samples);

// Bytes a second in megabytes of 1,000,000 (0 when no time passed), and
// operations a second.
double megabytes_per_second(int64_t bytes, int64_t ns);
double per_second(int64_t count, int64_t ns);

// Appends the record as one line to the precise result file of the setup in
// effect (the name from setup item A). 0 when it reached the file whole,
// 1 when the file did not open (skipped, as a result file that does not open
// is), 2 when it opened but the record did not reach it whole.
int append_precise_record(const nlohmann::json& record);

// The record most recently handed to append_precise_record (whether or not
// it reached the file), for a caller that sums up the work it drove; null
// before the first.
const nlohmann::json& last_precise_record();
