// Putting the precise records together: the one header of the program that
// brings in the JSON library, for the .cpp files that build records.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "console/action_outcome.h"
#include "platform/cache_mode.h"
#include "platform/latency_histogram.h"
#include "platform/time_mark.h"
#include "results/rate_samples.h"
#include "setup/setup_values.h"

// When the work a record describes began and ended, by the real-time clock,
// and the processor time the station's process had spent at both.
struct RecordSpan {
    TimeMark start;
    TimeMark end;
};

// The fields every record begins with: its type ("timed", "load" or
// "build"), an id of its own, the time its work started (whole seconds of
// the program's calendar clock), the host, the station's process number,
// the program's version, the twelve setup texts by item key and the values
// the action took from them (`settings`), the span (`start_time`,
// `end_time`, `cpu_ns`), the process (`pid`, `machine`, `machine_id`), the
// mount that holds the directory of `file_name` (the action's work file or
// index file) and the cache mode the action's transfers ran with.
nlohmann::json record_start(const char* type, int32_t start_time, const SetupValues& setup,
                            const RecordSpan& span, const char* file_name, CacheMode cache);

// Fields that every record begun from now on carries as well (a null or
// empty object: none), for a runner that drives the program's actions and
// marks their records: a run of many stations gives each its "fleet" object.
void set_record_extras(const nlohmann::json& extras);

// The setup's values as an action takes them: sizes in bytes, the record
// sizes as numbers, the depth in levels, the names and texts, the bell.
nlohmann::json settings_json(const SetupValues& setup);

// min, p50, p90, p99, p999 and max in whole nanoseconds, mean and stddev to
// the picosecond.
nlohmann::json latency_json(const LatencySummary& summary);

// {"interval_s": ..., "counts": [...]}.
nlohmann::json samples_json(const RateSamples& samples);

// The record as one line of text, without its line end. Texts are UTF-8 by
// now; a byte that still is not is replaced rather than losing the record.
std::string record_line(const nlohmann::json& record);

// Appends the record to the precise result file beside the CSV result file
// `csv_name` and notes it and its fate in the outcome (append_precise_line).
void append_record(ActionOutcome& outcome, const nlohmann::json& record, const char* csv_name);
