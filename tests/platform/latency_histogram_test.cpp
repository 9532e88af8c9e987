/*
 * Checks a latency histogram against figures worked out directly from the recorded values, then
 * checks the clock behind such timings. Values go in through record and are counted in buckets, so
 * percentiles are compared within a tolerance, while count, minimum and maximum must match
 * exactly, and mean and deviation up to rounding. summarize gathers these figures into a
 * LatencySummary, which in_nanoseconds rescales from clock ticks. The random draws use fixed
 * seeds, so a failure repeats on the same library.
 */
#include "platform/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/monotonic_clock.h"

namespace {

// The exact percentile of a sorted list, by the same rank rule: the value of
// rank ceil(fraction x count), counted from 1.
int64_t exact_percentile(const std::vector<int64_t>& sorted, double fraction) {
    // With 10 values, 0.5 gives rank 5 and 0.99 gives ceil(9.9) = 10. Fraction 0 gives rank 0,
    // which the clamp raises to 1, the smallest value. The list must not be empty, or the clamp's
    // bounds would cross.
    auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

TEST(LatencyHistogram, BucketsCoverEveryValueWithoutGapOrOverlap) {
    // Each bucket starts where the one before it ends, and a value falls into
    // the bucket whose range holds it.
    for (int bucket = 1; bucket < LatencyHistogram::bucket_count; ++bucket) {
        ASSERT_EQ(
            LatencyHistogram::bucket_start(bucket),
            LatencyHistogram::bucket_start(bucket - 1) + LatencyHistogram::bucket_width(bucket - 1))
            << bucket;
    }
    for (const uint64_t value :
         {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{255}, uint64_t{256},
          uint64_t{1000}, uint64_t{1} << 40, (uint64_t{1} << 63) + 12345, ~uint64_t{0}}) {
        const int bucket = LatencyHistogram::bucket_of(value);
        ASSERT_GE(bucket, 0);
        ASSERT_LT(bucket, LatencyHistogram::bucket_count);
        EXPECT_GE(value, LatencyHistogram::bucket_start(bucket)) << value;
        // Compares the offset into the bucket, not value < start + width: for the largest 64-bit
        // value that sum would wrap past 2^64.
        EXPECT_LE(value - LatencyHistogram::bucket_start(bucket),
                  LatencyHistogram::bucket_width(bucket) - 1)
            << value;
    }
}

TEST(LatencyHistogram, PercentilesAreWithinOnePercentOfTheExactOnes) {
    // Latencies as a disk and a server give them: most near a microsecond, a
    // tail of slow ones out to tens of milliseconds.
    std::mt19937_64 random(7);
    // The first parameter is the logarithm of the median, so half the fast draws lie below 900 and
    // half the slow ones below 2,000,000.
    std::lognormal_distribution<double> fast(std::log(900.0), 0.3);
    std::lognormal_distribution<double> slow(std::log(2'000'000.0), 1.0);
    for (const int count : {1, 2, 10, 999, 100000}) {
        SCOPED_TRACE(count);
        LatencyHistogram histogram;
        std::vector<int64_t> values;
        for (int i = 0; i < count; ++i) {
            // Index 0 draws a slow value, so even a count of 1 has one. At 100000 there are 1031
            // slow draws, just over one percent, which puts the 0.99 percentile close to the
            // border between the two groups.
            const double draw = i % 97 == 0 ? slow(random) : fast(random);
            values.push_back(static_cast<int64_t>(draw));
            histogram.record(values.back());
        }
        std::sort(values.begin(), values.end());
        EXPECT_EQ(histogram.count(), count);
        EXPECT_EQ(histogram.max(), values.back());
        for (const double fraction : {0.0, 0.5, 0.9, 0.99, 0.999, 1.0}) {
            const double exact = static_cast<double>(exact_percentile(values, fraction));
            const double got = static_cast<double>(histogram.percentile(fraction));
            // The extra 0.5 leaves room for rounding to whole numbers, which matters where one
            // percent is less than a unit. An exact 900 allows a difference of 9.5.
            EXPECT_LE(std::abs(got - exact), exact / 100 + 0.5) << fraction;
        }
        const LatencySummary summary = summarize(histogram);
        EXPECT_LE(summary.p50, summary.p90);
        EXPECT_LE(summary.p90, summary.p99);
        EXPECT_LE(summary.p99, summary.p999);
        EXPECT_LE(summary.p999, summary.max);
    }
}

TEST(LatencyHistogram, MinMeanAndDeviationAreExact) {
    std::mt19937_64 random(11);
    std::lognormal_distribution<double> draws(std::log(900.0), 0.5);
    LatencyHistogram histogram;
    LatencyHistogram halves[2];
    std::vector<int64_t> values;
    for (int i = 0; i < 20000; ++i) {
        // Twenty of the 20000 values get 5,000,000 added. Their indices are multiples of 1000,
        // hence even, so they all land in halves[0]. The halves then have very different means,
        // and adding them must account for that distance in the deviation.
        values.push_back(static_cast<int64_t>(draws(random)) + (i % 1000 == 0 ? 5'000'000 : 0));
        histogram.record(values.back());
        halves[i % 2].record(values.back());
    }
    double sum = 0;
    for (const int64_t v : values) sum += static_cast<double>(v);
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (const int64_t v : values)
        squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
    // Divides by the count, not by the count less one: the deviation of the recorded values
    // themselves, not an estimate from a sample.
    const double deviation = std::sqrt(squares / static_cast<double>(values.size()));
    EXPECT_EQ(histogram.min(), *std::min_element(values.begin(), values.end()));
    EXPECT_NEAR(histogram.mean(), mean, mean * 1e-12);
    EXPECT_NEAR(histogram.standard_deviation(), deviation, deviation * 1e-9);
    // Two histograms added give the figures of all their values.
    halves[0].add(halves[1]);
    EXPECT_EQ(halves[0].min(), histogram.min());
    EXPECT_NEAR(halves[0].mean(), mean, mean * 1e-12);
    EXPECT_NEAR(halves[0].standard_deviation(), deviation, deviation * 1e-9);
    const LatencySummary summary = summarize(histogram);
    EXPECT_EQ(summary.min, histogram.min());
    EXPECT_LE(summary.min, summary.p50);
    EXPECT_DOUBLE_EQ(summary.mean, histogram.mean());
    EXPECT_DOUBLE_EQ(summary.stddev, histogram.standard_deviation());
    // In nanoseconds of a clock of 2.5 ticks a nanosecond.
    const LatencySummary ns = in_nanoseconds(summary, 0.4);
    // The minimum stays an integer and is rounded to the nearest nanosecond; mean and deviation
    // are scaled as doubles without rounding.
    EXPECT_EQ(ns.min, std::llround(static_cast<double>(summary.min) * 0.4));
    EXPECT_DOUBLE_EQ(ns.mean, summary.mean * 0.4);
    EXPECT_DOUBLE_EQ(ns.stddev, summary.stddev * 0.4);
}

TEST(LatencyHistogram, OneValueIsEveryFigureAndLargeValuesDoNotOverflow) {
    // 512 and 515 lie at the bottom and the top of the bucket [512, 515],
    // whose middle is 514: a percentile reads neither above the largest value
    // nor below the smallest.
    for (const int64_t value : {int64_t{0}, int64_t{512}, int64_t{515}, int64_t{1} << 40}) {
        LatencyHistogram histogram;
        for (int i = 0; i < 3; ++i) histogram.record(value);
        EXPECT_EQ(histogram.min(), value);
        EXPECT_EQ(histogram.percentile(0.0), value);
        EXPECT_EQ(histogram.percentile(0.5), value);
        EXPECT_EQ(histogram.max(), value);
        EXPECT_DOUBLE_EQ(histogram.mean(), static_cast<double>(value));
        // Compared without tolerance: equal values must leave no rounding residue, even at 2^40,
        // whose square no longer fits 64 bits.
        EXPECT_EQ(histogram.standard_deviation(), 0.0);
    }
    // Squares past 2^64, sums of squares past 2^128 / count.
    LatencyHistogram histogram;
    const int64_t large = int64_t{1} << 50;
    // Half the values are 2^50 and half 3 x 2^50, so the mean is 2 x 2^50 and each value lies 2^50
    // from it, which is therefore the deviation.
    for (int i = 0; i < 1000; ++i) histogram.record(i % 2 == 0 ? large : 3 * large);
    EXPECT_DOUBLE_EQ(histogram.mean(), 2.0 * static_cast<double>(large));
    EXPECT_NEAR(histogram.standard_deviation(), static_cast<double>(large),
                1e-6 * static_cast<double>(large));
}

TEST(LatencyHistogram, EmptyNegativeClearedAndAdded) {
    LatencyHistogram histogram;
    EXPECT_EQ(histogram.percentile(0.5), 0);
    EXPECT_EQ(summarize(histogram).max, 0);
    EXPECT_EQ(summarize(histogram).min, 0);
    EXPECT_EQ(histogram.mean(), 0.0);
    EXPECT_EQ(histogram.standard_deviation(), 0.0);
    histogram.record(-5);  // a clock that went back counts as no time at all
    EXPECT_EQ(histogram.percentile(1.0), 0);
    histogram.record(50);
    LatencyHistogram other;
    other.record(70);
    other.record(1'000'000);
    histogram.add(other);
    // The four values are 0 (from the -5), 50, 70 and 1,000,000. Fraction 0.5 takes rank 2, which
    // is 50, and 0.75 takes rank 3, which is 70.
    EXPECT_EQ(histogram.count(), 4);
    EXPECT_EQ(histogram.max(), 1'000'000);
    EXPECT_EQ(histogram.percentile(0.5), 50);
    EXPECT_EQ(histogram.percentile(0.75), 70);
    EXPECT_EQ(histogram.min(), 0);
    EXPECT_DOUBLE_EQ(histogram.mean(), (0 + 50 + 70 + 1'000'000) / 4.0);
    histogram.clear();
    EXPECT_EQ(histogram.count(), 0);
    EXPECT_EQ(histogram.percentile(0.5), 0);
    EXPECT_EQ(histogram.min(), 0);
    EXPECT_EQ(histogram.mean(), 0.0);
    histogram.record(90);
    // The minimum must come from the new value alone, neither from the 0 recorded before clear nor
    // from the 0 an empty histogram reports.
    EXPECT_EQ(histogram.min(), 90);
}

TEST(MonotonicClock, NeverGoesBack) {
    int64_t last = monotonic_ns();
    for (int i = 0; i < 10000; ++i) {
        const int64_t now = monotonic_ns();
        // Equal readings pass, since two calls may fall within one step of the clock.
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
