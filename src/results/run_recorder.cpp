#include "results/run_recorder.h"

namespace {

// The recorder looks at the monotonic clock about this often.
constexpr int64_t look_interval_ns = 1'000'000;
// Ticks a nanosecond assumed until a run has shown its own: a fast counter,
// so that the first look comes early rather than late.
constexpr double first_ticks_per_ns = 4.0;

}  // namespace

namespace {

RunRecorder* recorder_running = nullptr;

}  // namespace

RunRecorder* RunRecorder::running() {
    return recorder_running;
}

template <typename Work>
void RunRecorder::left_out(Work work) {
    const uint64_t before = cycle_ticks();
    work();
    const uint64_t spent = cycle_ticks() - before;
    last_ticks_ += spent;
    skipped_ticks_ += spent;
}

void RunRecorder::open_window() {
    if (window_open_ || window_closed_) return;
    window_open_ = true;
    left_out([this] { window_ = latency_; });
    // The window begins behind the copy, which the run's span leaves out.
    window_start_ns_ = monotonic_ns();
}

void RunRecorder::close_window() {
    if (!window_open_) return;
    window_open_ = false;
    window_closed_ = true;
    window_end_ns_ = monotonic_ns();
    left_out([this] {
        LatencyHistogram during = latency_;
        during.take_away(window_);
        window_ = during;
    });
    window_steps_ = window_.count();
}

LatencySummary RunRecorder::window_latency_ns() const {
    return in_nanoseconds(summarize(window_), ns_per_tick());
}

void RunRecorder::start() {
    recorder_running = this;
    window_open_ = window_closed_ = false;
    latency_.clear();
    started_ = time_mark_now();
    finished_ = started_;
    start_ticks_ = cycle_ticks();
    start_ns_ = monotonic_ns();
    last_ticks_ = start_ticks_;
    end_ticks_ = start_ticks_;
    end_ns_ = start_ns_;
    clock_ns_ = start_ns_;
    skipped_ticks_ = 0;
    steps_unplaced_ = 0;
    next_look_ticks_ = start_ticks_ + static_cast<uint64_t>(first_ticks_per_ns * look_interval_ns);
    samples_.start(start_ns_);
}

void RunRecorder::look_at_clock(uint64_t now_ticks) {
    clock_ns_ = monotonic_ns();
    samples_.count(clock_ns_, steps_unplaced_);
    steps_unplaced_ = 0;
    // The next look a millisecond on, at the rate the run has shown so far.
    const int64_t span_ns = clock_ns_ - start_ns_;
    const double ticks_per_ns =
        span_ns > 0 ? static_cast<double>(now_ticks - start_ticks_) / static_cast<double>(span_ns)
                    : first_ticks_per_ns;
    next_look_ticks_ = now_ticks + static_cast<uint64_t>(ticks_per_ns * look_interval_ns) + 1;
}

void RunRecorder::finish() {
    // A run that ends in its window: the window ends with it.
    close_window();
    if (recorder_running == this) recorder_running = nullptr;
    end_ticks_ = cycle_ticks();
    end_ns_ = monotonic_ns();
    clock_ns_ = end_ns_;
    samples_.count(end_ns_, steps_unplaced_);
    steps_unplaced_ = 0;
    samples_.reach(end_ns_);
    finished_ = time_mark_now();
}

int64_t RunRecorder::ns() const {
    const auto skipped_ns =
        static_cast<int64_t>(static_cast<double>(skipped_ticks_) * ns_per_tick() + 0.5);
    return end_ns_ - start_ns_ - skipped_ns;
}

LatencySummary RunRecorder::latency_ns() const {
    return in_nanoseconds(summarize(latency_), ns_per_tick());
}
