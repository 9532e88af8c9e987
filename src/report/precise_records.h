// The precise result file: one JSON object a line (JSON Lines), written
// beside the text and CSV result files. The TIMED Test's reports give whole
// seconds of the calendar clock; these records give nanoseconds, bytes,
// operations and latency percentiles per test and record size, the rate of
// every load run over time, and the data base builds.
//
// Every record has "type" ("timed", "load" or "build"), "host" and "time",
// when its work started (UTC, as RFC 3339 text "2026-12-24T12:40:28Z" or as
// seconds since 1970); "station" (the process number, or a name), "version"
// and "setup" (the twelve setup values by item key) may follow. The fields of each type are listed
// with their parser in precise_records.cpp; the manual page describes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int precise_test_count = 5;

struct Latency {
    int64_t p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;  // nanoseconds
};

// One test at one record size.
struct PreciseFigures {
    bool present = false;  // false where a terminated run did not get to it
    double seconds = 0;    // the whole seconds the report shows for it; NaN when not given
    int64_t ns = 0;
    std::optional<int64_t> bytes, ops;
    std::optional<Latency> latency;
};

struct RecordOrigin {
    int line = 0;  // 1-based line in its file
    std::string host, station;
    int64_t start = 0;  // seconds since 1970, UTC
};

struct PreciseTimed {
    RecordOrigin origin;
    std::string lan_name, evaluator, comment, load_type;
    int64_t file_size = 0;
    bool terminated = false;  // the run ended early; no report was written
    std::vector<int64_t> record_sizes;
    // figures[test][column], test in the order of the five timed tests
    std::array<std::vector<PreciseFigures>, precise_test_count> figures;
};

struct LoadRun {
    RecordOrigin origin;
    int load = 0;  // 1 network speed, 2 hard disk access, 3 data base
    double interval_s = 0;
    std::vector<double> counts;  // one per interval, in order
};

struct BuildRun {
    RecordOrigin origin;
    std::optional<int64_t> depth, nodes, records, ns;
};

struct PreciseRecord {
    enum class Kind { timed, load, build };
    Kind kind = Kind::timed;
    PreciseTimed timed;
    LoadRun load;
    BuildRun build;
};

// Reads one line of the file. nullopt with the reason in problem when the
// line is not valid JSON, is no object, is of an unknown type or lacks a
// field the type needs (or has it of the wrong kind).
std::optional<PreciseRecord> parse_precise_record(std::string_view line, int line_number,
                                                  std::string& problem);

// "2026-12-24T12:40:28Z" and other RFC 3339 times, an offset taken into
// account; seconds since 1970 in UTC.
std::optional<int64_t> parse_utc_time(std::string_view text);
// The other way, for the page and the tidy outputs: "2026-12-24 12:40:28".
std::string utc_time_text(int64_t seconds);
