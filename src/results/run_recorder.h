// What one run of a load gives its precise record: the run's span on the
// monotonic clock, the latency of every step (from the end of the step
// before, the ESC poll included, to the end of this one), and the steps of
// each interval of the run. Stretches between steps can be left out of the
// span and the latencies (skip); the intervals stay those of the clock.
//
// A step costs one reading of the processor's tick counter (about 12 ns,
// where the monotonic clock's user-space reading takes 29: for the disk
// load's quickest steps, 0.7 us, the difference is 2.5 % of a step) and a
// few stores into memory the recorder owns; nothing is allocated. The
// ticks become nanoseconds by the run's own span on the monotonic clock,
// which the recorder reads about once a millisecond, at the step that
// passes the millisecond, and then counts the steps since into their
// interval. The recorder is large (its histogram and its intervals), so
// each load keeps one for the program. Where the run starts and ends it
// also notes the real-time clock and the processor time spent, for the
// record's start, end and processor time.
#pragma once

#include <cstdint>

#include "platform/cycle_clock.h"
#include "platform/latency_histogram.h"
#include "platform/monotonic_clock.h"
#include "platform/time_mark.h"
#include "results/rate_samples.h"

class RunRecorder {
  public:
    // A new run begins now.
    void start();
    void step() {
        const uint64_t now = cycle_ticks();
        latency_.record(static_cast<int64_t>(now - last_ticks_));
        last_ticks_ = now;
        ++steps_unplaced_;
        if (now >= next_look_ticks_) look_at_clock(now);
    }
    // Leaves the stretch since the last step (or the start) out of the run:
    // work between two steps that is not the load's own (the lock watch of
    // the data base load) counts neither in the next step's latency nor in
    // the span.
    void skip() {
        const uint64_t now = cycle_ticks();
        skipped_ticks_ += now - last_ticks_;
        last_ticks_ = now;
    }
    // The run has ended: its span ends now.
    void finish();

    // The measurement window of a fleet run: the stretch of the run during
    // which the test station times its TIMED Test. Opened and closed between
    // two steps (never on a step's path), at most once each in a run; the
    // run's figures in the window are the differences of its counts at the
    // two moments.
    void open_window();
    void close_window();
    // Whether the run had a whole window, and its figures then: its span,
    // steps and their latencies (in nanoseconds of the run's own span).
    bool has_window() const { return window_closed_; }
    int64_t window_ns() const { return window_end_ns_ - window_start_ns_; }
    int64_t window_steps() const { return window_steps_; }
    LatencySummary window_latency_ns() const;

    // The recorder of the run in progress in this process, if any, for the
    // one who opens and closes its window.
    static RunRecorder* running();

    // The monotonic time of the recorder's last look at the clock (the start,
    // or a step at most about a millisecond ago), for a caller that times its
    // own business of seconds by it.
    int64_t clock_ns() const { return clock_ns_; }
    // The run's span, without the stretches left out.
    int64_t ns() const;
    int64_t steps() const { return latency_.count(); }

    // The latencies of the run's steps, in nanoseconds of its own span.
    LatencySummary latency_ns() const;
    // The steps of each interval of the run.
    const RateSamples& samples() const { return samples_; }
    // The real-time clock and the processor time at the run's start and end.
    const TimeMark& started() const { return started_; }
    const TimeMark& finished() const { return finished_; }

  private:
    void look_at_clock(uint64_t now_ticks);
    // Copying the histograms at the window's ends takes microseconds: time
    // of the recorder's own, left out of the next step's latency and of the
    // span.
    template <typename Work>
    void left_out(Work work);
    double ns_per_tick() const {
        return nanoseconds_per_tick(end_ns_ - start_ns_, end_ticks_ - start_ticks_);
    }

    LatencyHistogram latency_;
    RateSamples samples_;
    int64_t start_ns_ = 0;
    int64_t end_ns_ = 0;
    int64_t clock_ns_ = 0;
    uint64_t start_ticks_ = 0;
    uint64_t end_ticks_ = 0;
    uint64_t last_ticks_ = 0;
    uint64_t skipped_ticks_ = 0;
    uint64_t next_look_ticks_ = 0;
    int64_t steps_unplaced_ = 0;
    TimeMark started_;
    TimeMark finished_;

    // The window: opened at the steps and latencies counted then, closed with
    // what was counted between.
    bool window_open_ = false;
    bool window_closed_ = false;
    int64_t window_start_ns_ = 0;
    int64_t window_end_ns_ = 0;
    int64_t window_steps_ = 0;
    LatencyHistogram window_;
};
