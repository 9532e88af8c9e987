/*
 * Turns the bucket counts that recording fills into percentiles. bucket_start and bucket_width
 * undo bucket_of, percentile walks the counts upwards through them, and summarize asks it for each
 * quantile. Values carry no unit here, so a histogram of ticks is summarized first and
 * in_nanoseconds scales the result.
 */
#include "platform/latency_histogram.h"

#include <algorithm>
#include <cmath>

void LatencyHistogram::clear() {
    counts_.fill(0);
    total_ = 0;
    max_ = 0;
}

uint64_t LatencyHistogram::bucket_start(int bucket) {
    if (bucket < sub_buckets) return static_cast<uint64_t>(bucket);
    const int shift = bucket / sub_buckets - 1;
    const uint64_t within = static_cast<uint64_t>(bucket % sub_buckets);
    // Bucket 300 has shift 1 and within 44, so it starts at (128 + 44) << 1 = 344 and holds 344
    // and 345.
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
    // Fraction 0 gives rank 0, which an empty first bucket would already satisfy; rank 1 finds the
    // smallest value's bucket.
    rank = std::clamp<uint64_t>(rank, 1, total_);
    uint64_t seen = 0;
    for (int bucket = 0; bucket < bucket_count; ++bucket) {
        seen += counts_[static_cast<size_t>(bucket)];
        if (seen >= rank) {
            const uint64_t middle = bucket_start(bucket) + bucket_width(bucket) / 2;
            // A lone 344 has middle 345; the cap gives 344.
            return static_cast<int64_t>(std::min(middle, max_));
        }
    }
    return static_cast<int64_t>(max_);
}

void LatencyHistogram::add(const LatencyHistogram& other) {
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    // The total must stay the sum of the counts, since percentile takes its rank from it.
    total_ += other.total_;
    max_ = std::max(max_, other.max_);
}

LatencySummary summarize(const LatencyHistogram& histogram) {
    LatencySummary summary;
    summary.p50 = histogram.percentile(0.50);
    summary.p90 = histogram.percentile(0.90);
    summary.p99 = histogram.percentile(0.99);
    summary.p999 = histogram.percentile(0.999);
    summary.max = histogram.max();
    return summary;
}

LatencySummary in_nanoseconds(const LatencySummary& ticks, double ns_per_tick) {
    const auto ns = [ns_per_tick](int64_t value) {
        return static_cast<int64_t>(static_cast<double>(value) * ns_per_tick + 0.5);
    };
    return LatencySummary{ns(ticks.p50), ns(ticks.p90), ns(ticks.p99), ns(ticks.p999),
                          ns(ticks.max)};
}
