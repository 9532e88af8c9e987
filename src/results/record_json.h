// Putting the precise records together: the one header of the program that
// brings in the JSON library, for the .cpp files that build records.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "console/action_outcome.h"
#include "platform/latency_histogram.h"
#include "results/rate_samples.h"

// The fields every record begins with: its type ("timed", "load" or
// "build"), an id of its own, the time its work started, the host, the
// station's process number, the program's version and the twelve setup
// values by item key.
nlohmann::json record_start(const char* type, int32_t start_time);

// Fields that every record begun from now on carries as well (a null or
// empty object: none), for a runner that drives the program's actions and
// marks their records: a run of many stations gives each its "fleet" object.
void set_record_extras(const nlohmann::json& extras);

// p50, p90, p99, p999 and max in nanoseconds.
nlohmann::json latency_json(const LatencySummary& summary);

// {"interval_s": ..., "counts": [...]}.
nlohmann::json samples_json(const RateSamples& samples);

// The record as one line of text, without its line end. Texts are UTF-8 by
// now; a byte that still is not is replaced rather than losing the record.
std::string record_line(const nlohmann::json& record);

// Appends the record to the precise result file beside the CSV result file
// `csv_name` and notes it and its fate in the outcome (append_precise_line).
void append_record(ActionOutcome& outcome, const nlohmann::json& record, const char* csv_name);
