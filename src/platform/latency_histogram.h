// Latencies in nanoseconds, counted into a histogram of fixed size whose
// buckets are log-linear, as HDR histograms keep them: below 128 ns every
// value has a bucket of its own, above it every power of two is split into
// 128 equal buckets. A value is then known to within 1/128 of itself, and a
// percentile read back as its bucket's middle is within 0.4 % of the true
// one; the largest value is kept exactly.
//
// Recording is a few instructions and one store into memory the histogram
// owns, beside the sums that give the mean and the standard deviation
// exactly (an add, and a multiply-add into 128 bits) and the two
// comparisons that keep the smallest and the largest value: no
// allocation, no system call, no clock. A load step or a TIMED transfer
// records one value each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class LatencyHistogram {
  public:
    static constexpr int sub_bucket_bits = 7;
    static constexpr int sub_buckets = 1 << sub_bucket_bits;
    // 128 exact buckets, then 128 for each power of two from 2^7 to 2^63.
    static constexpr int bucket_count = sub_buckets + (64 - sub_bucket_bits) * sub_buckets;

    void record(int64_t ns) {
        const uint64_t value = ns < 0 ? 0 : static_cast<uint64_t>(ns);
        ++counts_[static_cast<size_t>(bucket_of(value))];
        ++total_;
        sum_ += value;
        sum_of_squares_ += static_cast<unsigned __int128>(value) * value;
        if (value > max_) max_ = value;
        if (value < min_) min_ = value;
    }

    void clear();
    int64_t count() const { return static_cast<int64_t>(total_); }
    int64_t max() const { return static_cast<int64_t>(max_); }
    // The smallest value recorded, 0 when empty.
    int64_t min() const { return total_ == 0 ? 0 : static_cast<int64_t>(min_); }
    // The mean of the values recorded and their standard deviation (of the
    // values themselves: the square root of the mean squared difference from
    // the mean), exact to the precision of a double; 0 when empty.
    double mean() const;
    double standard_deviation() const;
    // The value below which the fraction of the recorded values lies (0.5 for
    // the median, 0.999 for p99.9): the middle of the bucket that holds the
    // value of that rank, never below the smallest recorded nor above the
    // largest. 0 when empty.
    int64_t percentile(double fraction) const;
    // Adds another histogram's counts to this one.
    void add(const LatencyHistogram& other);
    // This histogram's counts less those of an earlier state of it: what
    // was recorded between the two. The extremes are then those of the
    // lowest and highest bucket that holds a value.
    void take_away(const LatencyHistogram& earlier);

    static int bucket_of(uint64_t value) {
        if (value < sub_buckets) return static_cast<int>(value);
        const int top_bit = 63 - __builtin_clzll(value);
        const int shift = top_bit - sub_bucket_bits;
        return sub_buckets * (shift + 1) + static_cast<int>((value >> shift) - sub_buckets);
    }
    // The smallest value of a bucket and the number of values it holds.
    static uint64_t bucket_start(int bucket);
    static uint64_t bucket_width(int bucket);

  private:
    std::array<uint64_t, bucket_count> counts_{};
    uint64_t total_ = 0;
    // Latencies are in nanoseconds or ticks: their sum stays far below 2^64
    // for runs of years, the sum of their squares below 2^128.
    uint64_t sum_ = 0;
    unsigned __int128 sum_of_squares_ = 0;
    uint64_t max_ = 0;
    uint64_t min_ = ~uint64_t{0};
};

// The figures the precise results give of a histogram.
struct LatencySummary {
    int64_t p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;
    int64_t min = 0;
    double mean = 0.0, stddev = 0.0;
};
LatencySummary summarize(const LatencyHistogram& histogram);
// A summary of values counted in ticks of another clock, in nanoseconds at
// `ns_per_tick` (the percentiles and the extremes to the nearest whole
// nanosecond).
LatencySummary in_nanoseconds(const LatencySummary& ticks, double ns_per_tick);
