// What the screen layer costs a load's step, call by call, with no system
// call around it: the count lines of the two loads put together and written
// to the in-memory console, and the pieces they are made of.
//
//   screen_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstring>

#include "loads/count_line.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/console_io.h"
#include "platform/memory_console.h"
#include "platform/screen_grid.h"
#include "shell/console.h"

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
    network.step_count = 1000000;
    for (auto _ : state) {
        network.step_count += 10;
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
BENCHMARK(esc_poll);

BENCHMARK_MAIN();
