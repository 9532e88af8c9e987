// A load run's rate over time with its last interval at its own length, and
// its errors told.
#include "helpers/report/load_figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

LoadRecord run_of(int load, std::vector<int64_t> counts, int64_t interval_s, int64_t ns) {
    LoadRecord run;
    run.load = load;
    run.counts = std::move(counts);
    run.interval_s = interval_s;
    run.ns = ns;
    for (int64_t count : run.counts) run.count += count;
    return run;
}

TEST(LoadFigures, TheLastIntervalIsTakenAtItsOwnLength) {
    struct Case {
        const char* what;
        std::vector<int64_t> counts;
        int64_t interval_s, ns;
        std::vector<RatePoint> points;
        bool left_out;
        double last_s;
    };
    const std::vector<int64_t> sample = {10252, 10126, 8177, 61};
    const Case cases[] = {
        // 30 ms are left of the fourth second: 61 steps in them are no fall
        // to 61 steps a second, and too short a stretch to chart.
        {"a sliver", sample, 1, 3'030'000'000, {{1, 10252}, {2, 10126}, {3, 8177}}, true, 0.03},
        {"half an interval",
         sample,
         1,
         3'500'000'000,
         {{1, 10252}, {2, 10126}, {3, 8177}, {3.5, 122}},
         false,
         0.5},
        {"a whole interval",
         sample,
         1,
         4'000'000'000,
         {{1, 10252}, {2, 10126}, {3, 8177}, {4, 61}},
         false,
         1},
        // A span that left out a stretch (the lock watch) ends before the
        // intervals do: the last one's length is unknown, and not drawn.
        {"a span shorter than the intervals",
         sample,
         1,
         2'500'000'000,
         {{1, 10252}, {2, 10126}, {3, 8177}},
         true,
         0},
        {"a span longer than the intervals",
         sample,
         1,
         5'000'000'000,
         {{1, 10252}, {2, 10126}, {3, 8177}, {4, 61}},
         false,
         1},
        {"intervals of 2 s", {20, 10}, 2, 3'000'000'000, {{2, 10}, {3, 10}}, false, 1},
        {"just long enough", {100, 5}, 1, 1'050'000'000, {{1, 100}, {1.05, 100}}, false, 0.05},
        {"just too short", {100, 5}, 1, 1'049'000'000, {{1, 100}}, true, 0.049},
        {"a run of one sliver", {3}, 1, 10'000'000, {}, true, 0.01},
        {"no samples", {}, 0, 1'000'000'000, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RateCurve curve = rate_curve(run_of(1, c.counts, c.interval_s, c.ns), 600);
        EXPECT_EQ(curve.last_left_out, c.left_out);
        EXPECT_NEAR(curve.last_s, c.last_s, 1e-9);
        ASSERT_EQ(curve.points.size(), c.points.size());
        for (size_t p = 0; p < c.points.size(); ++p) {
            EXPECT_NEAR(curve.points[p].end_s, c.points[p].end_s, 1e-9) << p;
            EXPECT_NEAR(curve.points[p].per_s, c.points[p].per_s, 1e-6) << p;
        }
    }
}

// A long run is drawn from fewer points, each the mean of its intervals;
// the last point's stretch still ends with the last interval's own length.
TEST(LoadFigures, ALongRunsPointsStandForSeveralIntervals) {
    const RateCurve curve =
        rate_curve(run_of(2, std::vector<int64_t>(1000, 10), 1, 999'500'000'000), 600);
    ASSERT_EQ(curve.points.size(), 500u);
    EXPECT_NEAR(curve.points[0].end_s, 2, 1e-9);
    EXPECT_NEAR(curve.points[0].per_s, 10, 1e-9);
    EXPECT_NEAR(curve.points.back().end_s, 999.5, 1e-9);
    EXPECT_NEAR(curve.points.back().per_s, 20 / 1.5, 1e-9);
}

TEST(LoadFigures, ErrorsAreToldAndARunWhoseEveryStepFailedIsKnown) {
    struct Case {
        int load;
        int64_t count;
        std::optional<int64_t> read, write, lock_refusals;
        const char* unit;
        bool failed;
        const char* text;
        const char* mark;
    };
    const Case cases[] = {
        {1, 245071, 0, 0, {}, "steps", false, "", ""},
        {1,
         245071,
         244625,
         0,
         {},
         "steps",
         false,
         "244625 read errors in 245071 steps",
         "errors: 244625 read of 245071 steps"},
        {1,
         245071,
         5,
         1,
         {},
         "steps",
         false,
         "5 read errors, 1 write error in 245071 steps",
         "errors: 5 read, 1 write of 245071 steps"},
        // Every step's read failed, though not every write.
        {1,
         245071,
         245071,
         244625,
         {},
         "steps",
         true,
         "every step failed: 245071 read errors, 244625 write errors in 245071 steps",
         "every step failed"},
        {1,
         245071,
         0,
         245071,
         {},
         "steps",
         true,
         "every step failed: 245071 write errors in 245071 steps",
         "every step failed"},
        {2,
         4000,
         1,
         {},
         {},
         "records read",
         false,
         "1 read error in 4000 records read",
         "errors: 1 read of 4000 records read"},
        {2,
         4000,
         4000,
         {},
         {},
         "records read",
         true,
         "every step failed: 4000 read errors in 4000 records read",
         "every step failed"},
        // A refused lock is the data base load going on under contention.
        {3, 900, {}, {}, 12, "iterations", false, "", ""},
        // A hand-made record without its counts.
        {1, 10, {}, {}, {}, "steps", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadRecord run;
        run.load = c.load;
        run.count = c.count;
        run.read_errors = c.read;
        run.write_errors = c.write;
        run.lock_refusals = c.lock_refusals;
        EXPECT_EQ(every_step_failed(run), c.failed);
        EXPECT_EQ(errors_text(run, c.unit), c.text);
        EXPECT_EQ(errors_mark(run, c.unit), c.mark);
    }
}

}  // namespace
