/*
 * Reads percentiles, mean and deviation out of the bucket counts and running sums that record()
 * fills, and merges or subtracts whole histograms. Percentiles walk the buckets upwards and are
 * approximate, while mean and deviation come from the sums alone. Values counted in ticks are
 * summarized first and the summary is then scaled to nanoseconds.
 */
#include "platform/latency_histogram.h"

#include <algorithm>
#include <cmath>

void LatencyHistogram::clear() {
    counts_.fill(0);
    total_ = 0;
    sum_ = 0;
    sum_of_squares_ = 0;
    max_ = 0;
    // All ones means no minimum yet, so the first value recorded or added replaces it.
    min_ = ~uint64_t{0};
}

double LatencyHistogram::mean() const {
    if (total_ == 0) return 0.0;
    return static_cast<double>(static_cast<long double>(sum_) / static_cast<long double>(total_));
}

double LatencyHistogram::standard_deviation() const {
    if (total_ == 0) return 0.0;
    // n times the sum of squares less the square of the sum is n^2 times the
    // variance: exact in 128 bits while the product fits (runs of billions
    // of steps of milliseconds), in long double beyond.
    const unsigned __int128 sum = sum_;
    unsigned __int128 scaled = 0;
    long double spread = 0.0L;
    if (!__builtin_mul_overflow(sum_of_squares_, static_cast<unsigned __int128>(total_), &scaled)) {
        // For the values 2 and 4 this is 2 * 20 - 6 * 6 = 4, whose root over 2 gives 1. The
        // comparison keeps the unsigned difference from wrapping below zero.
        const unsigned __int128 square = sum * sum;
        spread = scaled > square ? static_cast<long double>(scaled - square) : 0.0L;
    } else {
        const long double n = static_cast<long double>(total_);
        spread = static_cast<long double>(sum_of_squares_) * n -
                 static_cast<long double>(sum_) * static_cast<long double>(sum_);
    }
    return spread > 0 ? static_cast<double>(std::sqrt(spread) / static_cast<long double>(total_))
                      : 0.0;
}

uint64_t LatencyHistogram::bucket_start(int bucket) {
    if (bucket < sub_buckets) return static_cast<uint64_t>(bucket);
    // Undoes bucket_of: 1000 went to bucket 506, so shift is 2, within is 122, and (128 + 122) <<
    // 2 gives 1000 again, the first of 4 values.
    const int shift = bucket / sub_buckets - 1;
    const uint64_t within = static_cast<uint64_t>(bucket % sub_buckets);
    return (sub_buckets + within) << shift;
}

uint64_t LatencyHistogram::bucket_width(int bucket) {
    if (bucket < sub_buckets) return 1;
    return uint64_t{1} << (bucket / sub_buckets - 1);
}

int64_t LatencyHistogram::percentile(double fraction) const {
    if (total_ == 0) return 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The rank of the value asked for, counted from 1: the median of four
    // values is the second, p99 of a hundred the 99th.
    uint64_t rank = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(total_)));
    // Rank 0, from a fraction of 0, would be met by the first bucket even when that is empty.
    rank = std::clamp<uint64_t>(rank, 1, total_);
    uint64_t seen = 0;
    for (int bucket = 0; bucket < bucket_count; ++bucket) {
        seen += counts_[static_cast<size_t>(bucket)];
        if (seen >= rank) {
            const uint64_t middle = bucket_start(bucket) + bucket_width(bucket) / 2;
            // With 1000 as the only value the middle is 1002, and the clamp brings it back to
            // 1000.
            return static_cast<int64_t>(std::clamp(middle, min_, max_));
        }
    }
    return static_cast<int64_t>(max_);
}

void LatencyHistogram::add(const LatencyHistogram& other) {
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
    sum_ += other.sum_;
    sum_of_squares_ += other.sum_of_squares_;
    max_ = std::max(max_, other.max_);
    // An empty other changes neither extreme: its minimum is all ones and its maximum 0.
    min_ = std::min(min_, other.min_);
}

void LatencyHistogram::take_away(const LatencyHistogram& earlier) {
    // The counts are unsigned, so `earlier` must be a past state of this same histogram, with no
    // clear between, or they wrap.
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] -= earlier.counts_[i];
    total_ -= earlier.total_;
    sum_ -= earlier.sum_;
    sum_of_squares_ -= earlier.sum_of_squares_;
    // Extremes cannot be subtracted, so they are rebuilt from the buckets still filled, and are
    // then only as fine as a bucket.
    min_ = ~uint64_t{0};
    max_ = 0;
    for (int bucket = 0; bucket < bucket_count; ++bucket) {
        if (counts_[static_cast<size_t>(bucket)] == 0) continue;
        if (min_ == ~uint64_t{0}) min_ = bucket_start(bucket);
        max_ = bucket_start(bucket) + bucket_width(bucket) - 1;
    }
}

LatencySummary summarize(const LatencyHistogram& histogram) {
    LatencySummary summary;
    summary.p50 = histogram.percentile(0.50);
    summary.p90 = histogram.percentile(0.90);
    summary.p99 = histogram.percentile(0.99);
    summary.p999 = histogram.percentile(0.999);
    summary.max = histogram.max();
    summary.min = histogram.min();
    summary.mean = histogram.mean();
    summary.stddev = histogram.standard_deviation();
    return summary;
}

LatencySummary in_nanoseconds(const LatencySummary& ticks, double ns_per_tick) {
    const auto in_ns = [ns_per_tick](int64_t value) {
        // Adding a half before the cast cuts the fraction rounds to nearest, as no value is
        // negative: 4 ticks at 0.4 give 1.6, then 2.
        return static_cast<int64_t>(static_cast<double>(value) * ns_per_tick + 0.5);
    };
    LatencySummary summary;
    summary.p50 = in_ns(ticks.p50);
    summary.p90 = in_ns(ticks.p90);
    summary.p99 = in_ns(ticks.p99);
    summary.p999 = in_ns(ticks.p999);
    summary.max = in_ns(ticks.max);
    summary.min = in_ns(ticks.min);
    summary.mean = ticks.mean * ns_per_tick;
    summary.stddev = ticks.stddev * ns_per_tick;
    return summary;
}
