// Steps per second of the network speed load's and the hard disk access
// load's own loops (run_network_steps, run_disk_steps) on vexbench-run's
// console against the same loops on the in-memory console: the interactive
// loads without a terminal. vexbench-run asks its runner every 5 ms at the
// most from the loads' ESC polls; a fleet station polls Open MPI there. The
// last row gives every ask a deliberate 10 us of work, more than an MPI poll
// costs, to show that what is asked there is not paid per step.
//
//   run_bench [--dir DIR] [--shm DIR] [--rounds N] [--seconds S]
//
// The network speed load runs on DIR (default $TMPDIR or /tmp, a local disk)
// and on SHM (default /dev/shm, a tmpfs), the hard disk access load on DIR.
// Each round runs the loops in batches of about 10 ms taking turns (the
// order rotates from round to round), so that a change in the machine's
// speed falls on all of them alike.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "console/console_io.h"
#include "console/memory_console.h"
#include "helpers/run/run_console.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/monotonic_clock.h"

namespace {

using bench::Clock;
using bench::seconds_since;

struct Options {
    std::string dir, shm;
    int rounds = 7;
    double seconds = 1.0;  // per round, all loops together
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "run_bench: %s\n", what.c_str());
    std::exit(1);
}

constexpr int64_t batch_ns = 10'000'000;

// Ends a batch on vexbench-run's console once it has run its time: the
// runner's own check (a deadline), with work of its own at every ask when
// asked for.
class BatchWatcher final : public RunWatcher {
  public:
    explicit BatchWatcher(int64_t ask_work_ns) : ask_work_ns_(ask_work_ns) {}
    void start() { end_ns_ = monotonic_ns() + batch_ns; }
    bool stop_now(int64_t now_ns) override {
        if (ask_work_ns_ > 0) {
            const int64_t until = monotonic_ns() + ask_work_ns_;
            while (monotonic_ns() < until) {
            }
        }
        return now_ns >= end_ns_;
    }

  private:
    int64_t ask_work_ns_;
    int64_t end_ns_ = 0;
};

// One loop of a comparison: runs one batch when asked and gives the steps
// it made; the steps and the time of each round add up.
struct Loop {
    std::string name;
    std::function<long()> run;
    std::vector<double> rates;
    double seconds = 0;
    long steps = 0;
};

void measure(std::vector<Loop*> loops, const Options& options, double round_seconds) {
    for (int round = 0; round < options.rounds; ++round) {
        for (Loop* loop : loops) loop->seconds = 0, loop->steps = 0;
        const auto start = Clock::now();
        int turn = round;
        while (seconds_since(start) < round_seconds) {
            for (size_t i = 0; i < loops.size(); ++i) {
                Loop& loop = *loops[(i + static_cast<size_t>(turn)) % loops.size()];
                const auto batch_start = Clock::now();
                loop.steps += loop.run();
                loop.seconds += seconds_since(batch_start);
            }
            ++turn;
        }
        for (Loop* loop : loops)
            loop->rates.push_back(static_cast<double>(loop->steps) / loop->seconds);
    }
}

bench::Comparison compare(const std::string& path, const std::string& file_system,
                          const Loop& program, const Loop& anchor, const char* target) {
    return bench::Comparison{path,   file_system,   "steps/s",   anchor.name,
                             target, program.rates, anchor.rates};
}

MemoryConsole memory;
RunProgress quiet(RunProgress::Mode::quiet, stderr);

// The loops of one load: the in-memory console's batch is as many steps as
// about 10 ms of them (found once), vexbench-run's the steps of 10 ms.
template <typename Steps, typename Count>
std::vector<bench::Comparison> compare_load(const std::string& step, const std::string& file_system,
                                            Steps steps, Count count, const Options& options,
                                            double seconds) {
    long memory_batch = 1;
    for (;;) {
        set_console_device(&memory);
        memory.push_key_after_polls(memory_batch, key::escape);
        const int64_t start = monotonic_ns();
        steps();
        if (monotonic_ns() - start > batch_ns / 2 || memory_batch >= 1L << 24) break;
        memory_batch *= 2;
    }
    memory_batch *= 2;
    Loop on_memory{"in-memory console",
                   [&] {
                       set_console_device(&memory);
                       memory.push_key_after_polls(memory_batch, key::escape);
                       const long before = count();
                       steps();
                       return count() - before;
                   },
                   {},
                   0,
                   0};
    auto on_runner = [&](int64_t ask_work_ns) {
        return [&, ask_work_ns] {
            BatchWatcher watcher(ask_work_ns);
            RunConsole console(watcher, quiet);
            set_console_device(&console);
            watcher.start();
            const long before = count();
            steps();
            set_console_device(nullptr);
            return count() - before;
        };
    };
    Loop runner{"vexbench-run", on_runner(0), {}, 0, 0};
    Loop costly{"vexbench-run, 10 us asks", on_runner(10'000), {}, 0, 0};
    measure({&on_memory, &runner, &costly}, options, seconds);
    set_console_device(nullptr);
    return {compare("vexbench-run console: " + step + " vs in-memory console", file_system, runner,
                    on_memory, ">=0.97"),
            compare("vexbench-run console, 10 us per ask: " + step + " vs in-memory console",
                    file_system, costly, on_memory, ">=0.97")};
}

std::vector<bench::Comparison> measure_network(const Options& options, const std::string& dir) {
    const std::string name = dir + "/run-bench-network";
    static NetworkSpeedState state;
    state = NetworkSpeedState{};
    state.handle = open_file(name.c_str(), open_read_write | open_create, Sharing::deny_none);
    if (state.handle < 0) fail("cannot open " + name);
    auto rows = compare_load(
        "network speed step", bench::file_system_of(dir), [] { run_network_steps(state); },
        [] { return static_cast<long>(state.step_count); }, options, 1.5 * options.seconds);
    close_file(state.handle);
    unlink(name.c_str());
    return rows;
}

std::vector<bench::Comparison> measure_disk(const Options& options, const std::string& dir) {
    const std::string name = dir + "/run-bench-disk";
    // The work file of the default setup, 100K.
    static DiskAccessState state;
    set_disk_size(state, 102400);
    set_console_device(&memory);
    state.handle =
        open_file(name.c_str(), open_read_write | open_create | open_truncate, Sharing::deny_none);
    if (state.handle < 0 || write_work_file(state) != 0) fail("cannot write " + name);
    start_disk_run(1);
    auto rows = compare_load(
        "disk access step", bench::file_system_of(dir), [] { run_disk_steps(state); },
        [] { return static_cast<long>(state.records_read); }, options, options.seconds);
    close_file(state.handle);
    unlink(name.c_str());
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--dir" && has_value) {
            options.dir = argv[++i];
        } else if (argument == "--shm" && has_value) {
            options.shm = argv[++i];
        } else if (argument == "--rounds" && has_value) {
            options.rounds = std::atoi(argv[++i]);
        } else if (argument == "--seconds" && has_value) {
            options.seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: run_bench [--dir DIR] [--shm DIR] [--rounds N] [--seconds S]\n");
            return 2;
        }
    }
    options.dir = bench::whole_dir(options.dir);
    options.shm = bench::whole_dir(options.shm.empty() ? "/dev/shm" : options.shm);
    if (options.rounds < 1 || options.seconds <= 0) fail("rounds and seconds must be positive");
    memory.on_empty = [](MemoryConsole&) { return static_cast<int>(key::escape); };
    for (const auto& row : measure_network(options, options.dir)) row.print_row();
    for (const auto& row : measure_network(options, options.shm)) row.print_row();
    for (const auto& row : measure_disk(options, options.dir)) row.print_row();
    return 0;
}
