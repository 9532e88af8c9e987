// The precise result file: one JSON object a line (JSON Lines), which the
// program appends beside the CSV result file (its name with .JSONL for its
// extension). The TIMED Test's reports give whole seconds of the calendar
// clock; these records give nanoseconds, bytes, rates and latency
// percentiles per test and record size, every load run's counts, rate,
// latency and errors, and every data base build.
//
// Every record has "type" ("timed", "load" or "build"), "id" (32 hex
// digits, the record's own), "time" (when its work started, ISO 8601 in UTC:
// "2026-12-24T11:49:03Z"), "host", "station" (the process number), "version",
// "setup" (the twelve setup values by item key, "0" to "B"), the object
// named by its type ("timed": {...}) and, from a run of many stations driven
// from one place, "fleet". The fields of each type are listed with their
// parser in precise_records.cpp; the manual page describes them. The fields
// this reader does not name are kept as the record has them (`other`) where
// the tidy outputs carry the record's objects on (the record itself, its
// setup, fleet, timed object, tests and latencies), and passed over
// elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/timed_test_names.h"

// The fields of one of a record's objects that this reader does not name,
// by their names in the record's order of them: an object, or null when
// there are none (a field given as null is none).
using OtherFields = nlohmann::ordered_json;

struct Latency {
    int64_t p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;  // nanoseconds
    OtherFields other;
};

// One test at one record size.
struct PreciseFigures {
    bool present = false;  // false where a terminated run did not get to it
    double seconds = 0;    // the whole seconds the reports show for it
    int64_t ns = 0;
    int64_t bytes = 0;
    std::optional<double> mb_per_s, ops_per_s;
    std::optional<Latency> latency;
    OtherFields other;  // of the test's entry
};

// A phase of a run of many stations driven from one place: the TIMED Test
// with 0, 1, 2, 4 ... load stations running.
struct FleetPhase {
    std::string run;  // 32 hex digits, shared by the phases of one run
    int64_t phase = 0;
    int64_t load_stations = 0;
    std::string plan;  // "3 load stations: 2 x 3, 1 x 1"
    OtherFields other;
};

struct RecordOrigin {
    int line = 0;    // 1-based line in its file
    std::string id;  // lower-case hex digits; empty when the record has none
    std::string host, version;
    std::optional<int64_t> station;  // the process number
    int64_t start = 0;               // seconds since 1970, UTC
    std::optional<FleetPhase> fleet;
    OtherFields other;  // of the record itself, besides the type's object
};

struct PreciseTimed {
    RecordOrigin origin;
    std::string lan_name, evaluator, comment;  // setup items 1, 0 and 2
    std::string load_type;
    int64_t file_size = 0;
    bool terminated = false;  // the run ended early; no report was written
    OtherFields setup;        // the record's setup object as it is; null without one
    OtherFields other;        // of the "timed" object
    std::vector<int64_t> record_sizes;
    // figures[test][column], test in the order of the five timed tests
    std::array<std::vector<PreciseFigures>, timed_test_count> figures;
};

// A fleet's load station: its run's figures while the test station timed
// the phase's TIMED Test.
struct LoadWindow {
    int64_t ns = 0;
    int64_t count = 0;  // steps, as the run's count
    std::optional<double> per_s;
    std::optional<Latency> latency;  // of one step
};

struct LoadRecord {
    RecordOrigin origin;
    int load = 0;                // 1 network speed, 2 hard disk access, 3 data base
    std::optional<int64_t> run;  // 1 for a start's first run, 2 after the first Y ...
    int64_t ns = 0;
    int64_t count = 0;  // load 1 steps, load 2 records read, load 3 iterations
    std::optional<double> per_s;
    std::optional<int64_t> read_errors, write_errors;
    std::optional<Latency> latency;  // of one step
    int64_t interval_s = 0;          // 0: the record has no samples
    std::vector<int64_t> counts;     // steps of each interval, in order
    // Load 3's own figures.
    std::optional<int64_t> reads, updates, index_updates, lock_refusals, lock_wait_ns;
    std::optional<std::string> lock_warning;
    std::optional<LoadWindow> window;  // none: not a fleet's, or written before windows
};

struct BuildRun {
    RecordOrigin origin;
    std::optional<int64_t> levels, nodes, records, bytes, ns;
    std::optional<double> mb_per_s;
    std::optional<bool> completed;
};

struct PreciseRecord {
    enum class Kind { timed, load, build };
    Kind kind = Kind::timed;
    PreciseTimed timed;
    LoadRecord load;
    BuildRun build;
};

// Reads one line of the file. nullopt with the reason in problem when the
// line is not valid JSON, is no object, is of an unknown type or lacks a
// field the type needs (or has one of the wrong kind).
std::optional<PreciseRecord> parse_precise_record(std::string_view line, int line_number,
                                                  std::string& problem);

// "2026-12-24T12:40:28Z", and the other ISO 8601 times of a date and a time
// of day with their zone (an offset, a fraction of a second); seconds since
// 1970 in UTC.
std::optional<int64_t> parse_utc_time(std::string_view text);
// The other way, for the page and the tidy outputs: "2026-12-24 12:40:28".
std::string utc_time_text(int64_t seconds);
