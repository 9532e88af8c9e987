// What a load run's record gives beyond its count and rate: the rate of
// each stretch of the run, its last interval at its own length, and the
// steps that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "helpers/report/precise_records.h"

// The run's last interval covers what its span leaves after the whole
// intervals before it, which may be a sliver. A span that leaves out
// stretches (the data base load's lock watch) can leave less than the clock
// did, so the length is taken within (0, interval]: 0 when nothing is left.
double last_interval_seconds(const LoadRecord& run);

// A last interval shorter than this share of an interval is left out of a
// chart: a few steps over a few milliseconds give a rate that is noise.
constexpr double shortest_drawn_share = 0.05;

struct RatePoint {
    double end_s = 0;  // seconds since the run's start at the stretch's end
    double per_s = 0;  // count a second over the stretch
};

struct RateCurve {
    std::vector<RatePoint> points;
    bool last_left_out = false;  // the last interval was too short to draw
    double last_s = 0;           // its length
    int64_t last_count = 0;      // and what it counted
};

// The run's rate over time from at most `most_points` points, each the
// count of its intervals over their length, the last interval at its own.
RateCurve rate_curve(const LoadRecord& run, size_t most_points);

// The errors a load counts (load 1's read and write errors, load 2's read
// errors). A refused lock of the data base load is no error: it is how
// that load goes on under contention, and is counted on its own.
struct LoadErrors {
    int64_t read = 0, write = 0;
    bool any() const { return read > 0 || write > 0; }
};

LoadErrors load_errors(const LoadRecord& run);
// Every step failed: a step's read or its write failed as many times as
// there were steps.
bool every_step_failed(const LoadRecord& run);
// What a run's errors were, for its row in a table: "244625 read errors in
// 245071 steps", led by "every step failed: " where that is so; empty for a
// run without errors. `unit` is what the load counts ("steps", "records
// read").
std::string errors_text(const LoadRecord& run, const char* unit);
// The same, short, for a chart's legend: "every step failed", or "errors:
// 12 read, 3 write of 245071 steps".
std::string errors_mark(const LoadRecord& run, const char* unit);
