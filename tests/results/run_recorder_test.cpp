#include "results/run_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The recorder counts steps in ticks of the processor's counter and turns
// them into nanoseconds by the run's span on the monotonic clock: steps of
// known length come out in nanoseconds, a skipped stretch leaves the span
// and the next latency, and every step lands in an interval.
TEST(RunRecorderTest, StepsComeOutInNanosecondsWithoutTheSkippedStretch) {
    static RunRecorder recorder;  // large: not on the stack
    recorder.start();
    for (int i = 0; i < 4; ++i) {
        sleep_ms(20);
        recorder.step();
    }
    sleep_ms(200);  // not the load's own work
    recorder.skip();
    sleep_ms(20);
    recorder.step();
    recorder.finish();

    EXPECT_EQ(recorder.steps(), 5);
    // Five steps of 20 ms and more, the 200 ms left out.
    EXPECT_GE(recorder.ns(), 100'000'000);
    EXPECT_LT(recorder.ns(), 200'000'000);

    const LatencySummary latency = recorder.latency_ns();
    // 1 % for the histogram's buckets below the sleeps' 20 ms.
    EXPECT_GE(latency.p50, 19'800'000);
    EXPECT_LT(latency.max, 200'000'000);
    // Three steps at least as long as the median, all within the span:
    // latencies in the span's unit.
    EXPECT_LE(3 * latency.p50, recorder.ns());
    EXPECT_LE(latency.p50, latency.max);

    int64_t placed = 0;
    const RateSamples& samples = recorder.samples();
    for (size_t i = 0; i < samples.intervals(); ++i) placed += samples.at(i);
    EXPECT_EQ(placed, 5);
}

// The recorder's look at the clock, by which the data base load times its
// lock watch, is never more than about a millisecond behind a step.
TEST(RunRecorderTest, ItsClockFollowsTheSteps) {
    static RunRecorder recorder;
    recorder.start();
    const int64_t started = recorder.clock_ns();
    sleep_ms(30);
    recorder.step();
    EXPECT_GE(recorder.clock_ns() - started, 30'000'000);
    EXPECT_LE(monotonic_ns() - recorder.clock_ns(), 5'000'000);
    recorder.finish();
}

// A fleet's measurement window holds the steps between its opening and its
// closing, with their latencies alone: it opens and closes once a run (a
// second word of either changes nothing), a run that ends inside it closes
// it, and the next run starts without one.
TEST(RunRecorderTest, TheWindowHoldsTheStepsBetweenItsOpeningAndItsClosing) {
    static RunRecorder recorder;
    recorder.start();
    EXPECT_EQ(RunRecorder::running(), &recorder);
    for (int i = 0; i < 3; ++i) recorder.step();
    recorder.close_window();  // never opened
    EXPECT_FALSE(recorder.has_window());
    recorder.open_window();
    for (int i = 0; i < 4; ++i) {
        sleep_ms(20);
        recorder.step();
        recorder.open_window();
    }
    recorder.close_window();
    recorder.open_window();
    for (int i = 0; i < 2; ++i) recorder.step();
    recorder.close_window();
    recorder.finish();
    EXPECT_EQ(RunRecorder::running(), nullptr);

    ASSERT_TRUE(recorder.has_window());
    EXPECT_EQ(recorder.steps(), 9);
    EXPECT_EQ(recorder.window_steps(), 4);
    EXPECT_GE(recorder.window_ns(), 80'000'000);
    EXPECT_LT(recorder.window_ns(), recorder.ns());
    // 1 % for the histogram's buckets below the sleeps' 20 ms; the steps
    // outside the window took no time to speak of.
    EXPECT_GE(recorder.window_latency_ns().min, 19'800'000);
    EXPECT_LT(recorder.latency_ns().min, 19'800'000);

    recorder.start();
    EXPECT_FALSE(recorder.has_window());
    recorder.open_window();
    for (int i = 0; i < 5; ++i) recorder.step();
    recorder.finish();
    ASSERT_TRUE(recorder.has_window());
    EXPECT_EQ(recorder.window_steps(), 5);
}

}  // namespace
