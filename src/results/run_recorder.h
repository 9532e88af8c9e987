// What one run of a load gives its precise record: the run's span on the
// monotonic clock, the latency of every step (from the end of the step
// before, the ESC poll included, to the end of this one), and the steps of
// each interval of the run. Stretches between steps can be left out of the
// span and the latencies (skip); the intervals stay those of the clock.
//
// A step costs one reading of the monotonic clock (in user space, about
// 25 ns, against a microsecond for the quickest step) and a few stores into
// memory the recorder owns; nothing is allocated. The recorder is large
// (its histogram and its intervals), so each load keeps one for the program.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/latency_histogram.h"
#include "platform/monotonic_clock.h"
#include "results/rate_samples.h"

class RunRecorder {
  public:
    // A new run begins now.
    void start();
    void step() {
        const int64_t now = monotonic_ns();
        latency_.record(now - last_ns_);
        last_ns_ = now;
        samples_.count(now);
    }
    // Leaves the stretch since the last step (or the start) out of the run:
    // work between two steps that is not the load's own (the lock watch of
    // the data base load) counts neither in the next step's latency nor in
    // the span.
    void skip() {
        const int64_t now = monotonic_ns();
        skipped_ns_ += now - last_ns_;
        last_ns_ = now;
    }
    // The run has ended: its span ends now.
    void finish();

    // The monotonic time of the last step (or of the start, or of the last
    // skip), for a caller that times its own business by the same reading.
    int64_t last_ns() const { return last_ns_; }
    // The run's span, without the stretches left out.
    int64_t ns() const { return end_ns_ - start_ns_ - skipped_ns_; }
    int64_t steps() const { return latency_.count(); }

    // The record of the run, begun by record_start with the calendar time
    // the run started at: "load" with the load's number, the run's number in
    // this start of the load (1, 2, ...), ns, count, per_s, the step latency
    // and the samples. The load adds its error counts and its own figures.
    nlohmann::json record(int load, int run, int64_t count, int32_t start_time) const;

  private:
    LatencyHistogram latency_;
    RateSamples samples_;
    int64_t start_ns_ = 0;
    int64_t last_ns_ = 0;
    int64_t end_ns_ = 0;
    int64_t skipped_ns_ = 0;
};
