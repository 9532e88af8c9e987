/*
 * Derives the rate over time and the wording for failed steps from a load record. rate_curve takes
 * the true length of the last interval from last_interval_seconds and merges neighbouring
 * intervals until the points are few enough. Both text functions build on load_errors,
 * every_step_failed and error_counts, so they judge a run alike.
 */
#include "helpers/report/load_figures.h"

#include <algorithm>

double last_interval_seconds(const LoadRecord& run) {
    if (run.interval_s <= 0 || run.counts.empty()) return 0;
    const double interval = static_cast<double>(run.interval_s);
    // With intervals of 10 s, four counts and a span of 34.5 s, three whole intervals take 30 s
    // and 4.5 s are left for the last.
    const double left =
        static_cast<double>(run.ns) / 1e9 - static_cast<double>(run.counts.size() - 1) * interval;
    return std::clamp(left, 0.0, interval);
}

RateCurve rate_curve(const LoadRecord& run, size_t most_points) {
    RateCurve curve;
    const size_t n = run.counts.size();
    if (run.interval_s <= 0 || n == 0) return curve;
    const double interval = static_cast<double>(run.interval_s);
    curve.last_s = last_interval_seconds(run);
    curve.last_count = run.counts.back();
    // This also keeps the division below sound: a last interval that is drawn has a length above
    // 0.
    curve.last_left_out = curve.last_s < shortest_drawn_share * interval;
    const size_t drawn = curve.last_left_out ? n - 1 : n;
    // Rounded up, so the limit holds: 1000 intervals and 300 points give (1000 + 299) / 300 = 4
    // intervals a point, hence 250 points.
    const size_t group =
        std::max<size_t>(1, (drawn + most_points - 1) / std::max<size_t>(most_points, 1));
    for (size_t at = 0; at < drawn; at += group) {
        const size_t end = std::min(drawn, at + group);
        double sum = 0;
        for (size_t i = at; i < end; ++i) sum += static_cast<double>(run.counts[i]);
        // Whole intervals, and the last at its own length.
        const double whole = static_cast<double>(end - at - (end == n ? 1 : 0)) * interval;
        const double length = whole + (end == n ? curve.last_s : 0);
        const double end_s = static_cast<double>(at) * interval + length;
        curve.points.push_back({end_s, sum / length});
    }
    return curve;
}

LoadErrors load_errors(const LoadRecord& run) {
    return {run.read_errors.value_or(0), run.write_errors.value_or(0)};
}

bool every_step_failed(const LoadRecord& run) {
    const LoadErrors errors = load_errors(run);
    // The larger of the two is compared, not their sum: 6 read and 6 write errors in 10 steps
    // leave steps that may have succeeded. A run of no steps has not failed.
    return run.count > 0 && std::max(errors.read, errors.write) >= run.count;
}

namespace {

// "12 read errors, 3 write errors", or "12 read, 3 write" without the word.
std::string error_counts(const LoadErrors& errors, bool named) {
    std::string text;
    auto kind = [&](int64_t count, const char* name) {
        if (count == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + name;
        if (named) text += count == 1 ? " error" : " errors";
    };
    kind(errors.read, "read");
    kind(errors.write, "write");
    return text;
}

}  // namespace

std::string errors_text(const LoadRecord& run, const char* unit) {
    const LoadErrors errors = load_errors(run);
    if (!errors.any()) return "";
    return (every_step_failed(run) ? "every step failed: " : "") + error_counts(errors, true) +
           " in " + std::to_string(run.count) + " " + unit;
}

std::string errors_mark(const LoadRecord& run, const char* unit) {
    const LoadErrors errors = load_errors(run);
    if (!errors.any()) return "";
    if (every_step_failed(run)) return "every step failed";
    return "errors: " + error_counts(errors, false) + " of " + std::to_string(run.count) + " " +
           unit;
}
