// How many steps a load made in each interval of its run: one second while
// the run is short, coarser as it grows, so that the whole run fits in a
// fixed number of intervals (and its record in about 64 Kbytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class RateSamples {
  public:
    static constexpr size_t most_intervals = 4096;
    static constexpr int64_t first_interval_ns = 1'000'000'000;

    void start(int64_t start_ns) {
        start_ns_ = start_ns;
        interval_ns_ = first_interval_ns;
        current_ = 0;
        used_ = 1;
        next_end_ns_ = start_ns + interval_ns_;
        counts_.fill(0);
    }

    // Steps counted at the monotonic time `now_ns`: a comparison and an
    // addition, and once an interval the move to the next.
    void count(int64_t now_ns, int64_t steps = 1) {
        if (now_ns >= next_end_ns_) move_to(now_ns);
        counts_[current_] += steps;
    }

    // Extends the run to `now_ns` without a step, so that a last stretch
    // with no step counts as intervals of 0.
    void reach(int64_t now_ns) {
        if (now_ns >= next_end_ns_) move_to(now_ns);
    }

    int64_t interval_ns() const { return interval_ns_; }
    size_t intervals() const { return used_; }
    int64_t at(size_t interval) const { return counts_[interval]; }

  private:
    void move_to(int64_t now_ns) {
        for (;;) {
            const int64_t index = (now_ns - start_ns_) / interval_ns_;
            if (index < static_cast<int64_t>(most_intervals)) {
                current_ = static_cast<size_t>(index);
                if (current_ + 1 > used_) used_ = current_ + 1;
                next_end_ns_ = start_ns_ + (index + 1) * interval_ns_;
                return;
            }
            // Twice as long intervals: neighbours are merged into one.
            for (size_t i = 0; i < most_intervals / 2; ++i) {
                counts_[i] = counts_[2 * i] + counts_[2 * i + 1];
            }
            for (size_t i = most_intervals / 2; i < most_intervals; ++i) counts_[i] = 0;
            used_ = (used_ + 1) / 2;
            interval_ns_ *= 2;
        }
    }

    std::array<int64_t, most_intervals> counts_{};
    int64_t start_ns_ = 0;
    int64_t interval_ns_ = first_interval_ns;
    int64_t next_end_ns_ = first_interval_ns;
    size_t current_ = 0;
    size_t used_ = 1;
};
