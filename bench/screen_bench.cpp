// What the screen layer costs a load, call by call, with no system call
// around it: what a step pays (marking its live line stale and the ESC poll),
// and what a look at the screen pays when the line is drawn (the count lines
// of the two loads put together and written to the in-memory console, and the
// pieces they are made of).
//
//   screen_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstring>

#include "console/console.h"
#include "console/console_io.h"
#include "console/memory_console.h"
#include "loads/count_line.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/cycle_clock.h"
#include "platform/latency_histogram.h"
#include "platform/screen_grid.h"
#include "results/run_recorder.h"

namespace {

void disk_count_line(benchmark::State& state) {
    MemoryConsole console;
    set_console_device(&console);
    static DiskAccessState disk;
    disk.records_read = 1000000;
    for (auto _ : state) {
        ++disk.records_read;
        show_disk_count(disk);
    }
    set_console_device(nullptr);
}

void network_count_line(benchmark::State& state) {
    MemoryConsole console;
    set_console_device(&console);
    NetworkSpeedState network;
    network.shown_step_count = 1000000;
    for (auto _ : state) {
        network.shown_step_count += 10;
        show_network_count(network);
    }
    set_console_device(nullptr);
}

void count_line_alone(benchmark::State& state) {
    int64_t n = 1000000;
    for (auto _ : state) {
        CountLine line;
        line.number(++n).text(" records");
        benchmark::DoNotOptimize(line.c_str());
    }
}

void grid_write(benchmark::State& state) {
    ScreenGrid grid;
    const char* text = "1000000 records";
    const size_t length = std::strlen(text);
    for (auto _ : state) {
        grid.move_cursor(10, 15);
        benchmark::DoNotOptimize(grid.write(text, length));
    }
}

// A step of a load with its live line installed: the line marked stale,
// then the ESC poll before the next step; nothing is drawn.
class CountedLine final : public LiveLine {
  public:
    size_t render(char* text, size_t room) const override {
        return CountLine().number(count).copy_to(text, room);
    }
    int64_t count = 0;
};

void live_line_step(benchmark::State& state) {
    MemoryConsole console;
    set_console_device(&console);
    CountedLine line;
    show_live_line(10, 15, line);
    for (auto _ : state) {
        ++line.count;
        line.stale = true;
        benchmark::DoNotOptimize(esc_pressed());
    }
    end_live_line();
    set_console_device(nullptr);
}

// The precise results' own cost: what a load step records (one reading of
// the monotonic clock, the latency into the histogram, the step into its
// second), and what a TIMED transfer records (one tick of the cycle clock,
// its latency into the histogram).
void recorded_load_step(benchmark::State& state) {
    static RunRecorder recorder;
    recorder.start();
    for (auto _ : state) recorder.step();
    recorder.finish();
    benchmark::DoNotOptimize(recorder.steps());
}

void recorded_transfer(benchmark::State& state) {
    static LatencyHistogram histogram;
    uint64_t last = cycle_ticks();
    for (auto _ : state) {
        const uint64_t now = cycle_ticks();
        histogram.record(static_cast<int64_t>(now - last));
        last = now;
    }
    benchmark::DoNotOptimize(histogram.count());
}

void esc_poll(benchmark::State& state) {
    MemoryConsole console;
    set_console_device(&console);
    for (auto _ : state) benchmark::DoNotOptimize(esc_pressed());
    set_console_device(nullptr);
}

}  // namespace

BENCHMARK(disk_count_line);
BENCHMARK(network_count_line);
BENCHMARK(count_line_alone);
BENCHMARK(grid_write);
BENCHMARK(live_line_step);
BENCHMARK(esc_poll);
BENCHMARK(recorded_load_step);
BENCHMARK(recorded_transfer);

BENCHMARK_MAIN();
