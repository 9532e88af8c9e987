// Steps per second of the network speed load's and the hard disk access
// load's own loops (run_network_steps and run_disk_steps: the step, its
// count line as the console's live line, the ESC poll before every step)
// against a minimal loop of the same system calls on the same file, and the
// same loops with their screen going to a real terminal emulator against the
// loops with no terminal at all. Under tmux it also times the terminal
// console's ESC poll on its own, per call.
//
//   loads_bench [--dir DIR] [--shm DIR] [--rounds N] [--seconds S] [--no-terminal]
//
// The network speed load is measured on DIR (default $TMPDIR or /tmp, a local
// disk) and on SHM (default /dev/shm, a tmpfs), the hard disk access load on
// DIR. Each round runs the loops in short batches taking turns (minimal loop,
// load with no terminal, load on the terminal; the order rotates from round to
// round), so that a change in the machine's speed falls on all of them alike.
//
// When tmux is at hand the program starts itself in a private tmux server at
// 80 x 25 and measures there, where the load's screen can go either to the
// terminal console (a real terminal emulator, the tmux pane) or to the
// in-memory console (no terminal), and hands its figure lines back through a
// file. Without tmux only the figures without a terminal are measured.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "console/console_io.h"
#include "console/memory_console.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/terminal_console.h"

namespace {

using bench::Clock;
using bench::minimal_network_steps;
using bench::seconds_since;
using bench::shell_quote;

struct Options {
    std::string dir, shm;
    int rounds = 7;
    double seconds = 1.0;  // per round, all loops together
    bool terminal = true;
    std::string child_output;  // set in the program started under tmux
};

// The consoles a load's screen can go to.
MemoryConsole memory;
ConsoleDevice* terminal = nullptr;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "loads_bench: %s\n", what.c_str());
    std::exit(1);
}

// One loop of a comparison: runs `steps` steps when asked, and adds up the
// steps and the time of each round.
struct Loop {
    std::string name;
    std::function<void(long)> run;
    std::vector<double> rates;  // steps per second, one a round
    double seconds = 0;
    long steps = 0;
};

// Steps to a batch: about 10 ms of the minimal loop, at least one. Much
// shorter batches would overstate the terminal's cost: the console brings
// the terminal up to date once a change has waited 20 ms, and while the loops
// take turns that wait runs on during the other loops' batches, so the load
// would bring the terminal up to date at the start of nearly every batch of
// its own, more often per step than when it runs alone. With 10 ms batches
// that is once per 10 ms of the load's steps, against once per 20 ms alone.
long batch_for(Loop& minimal) {
    long steps = 1;
    for (;;) {
        const auto start = Clock::now();
        minimal.run(steps);
        const double seconds = seconds_since(start);
        if (seconds > 0.005 || steps >= 1 << 24) {
            return std::max(1L, static_cast<long>(static_cast<double>(steps) * 0.01 / seconds));
        }
        steps *= 2;
    }
}

void measure(std::vector<Loop*> loops, const Options& options, double round_seconds) {
    const long batch = batch_for(*loops[0]);
    for (int round = 0; round < options.rounds; ++round) {
        for (Loop* loop : loops) loop->seconds = 0, loop->steps = 0;
        const auto start = Clock::now();
        int turn = round;
        while (seconds_since(start) < round_seconds) {
            for (size_t i = 0; i < loops.size(); ++i) {
                Loop& loop = *loops[(i + static_cast<size_t>(turn)) % loops.size()];
                const auto batch_start = Clock::now();
                loop.run(batch);
                loop.seconds += seconds_since(batch_start);
                loop.steps += batch;
            }
            ++turn;
        }
        for (Loop* loop : loops)
            loop->rates.push_back(static_cast<double>(loop->steps) / loop->seconds);
    }
}

bench::Comparison compare(const std::string& path, const std::string& file_system,
                          const Loop& program, const Loop& anchor, const char* target) {
    bench::Comparison c{path,   file_system,   "steps/s",   anchor.name,
                        target, program.rates, anchor.rates};
    return c;
}

// The console of a batch of the load's own loop on the terminal: everything
// goes to the terminal (its key poll included), and once the batch has had
// its steps the ESC key is seen, which ends the load's loop as the
// operator's ESC does.
class BatchConsole final : public ConsoleDevice {
  public:
    void start(ConsoleDevice* device, long steps) {
        device_ = device;
        asks_ = 0;
        last_ask_ = steps;  // the ask after the last step sees ESC
    }
    void move_cursor(int row, int column) override { device_->move_cursor(row, column); }
    int cursor_row() const override { return device_->cursor_row(); }
    int cursor_column() const override { return device_->cursor_column(); }
    void write_text(const char* text, size_t length) override { device_->write_text(text, length); }
    void blank_window(int top, int left, int bottom, int right) override {
        device_->blank_window(top, left, bottom, right);
    }
    bool key_waiting() override {
        const bool typed = device_->key_waiting();
        return asks_++ == last_ask_ || typed;
    }
    int get_key() override { return asks_ > last_ask_ ? key::escape : device_->get_key(); }
    void flush() override { device_->flush(); }
    void flush_when_due() override { device_->flush_when_due(); }
    void set_live_line(int row, int column, LiveLine* line) override {
        device_->set_live_line(row, column, line);
    }

  private:
    ConsoleDevice* device_ = nullptr;
    long asks_ = 0, last_ask_ = 0;
};

BatchConsole batch_console;

// A batch of the load's own loop (its run until ESC) on the device. The
// in-memory console is scripted itself, as the tests script it; the terminal
// goes through the batch console, whose forwarding the terminal's figures
// bear on top (one call a step: the poll).
template <typename Run>
std::function<void(long)> on_console(ConsoleDevice* device, Run run) {
    return [device, run](long n) {
        if (device == &memory) {
            memory.push_key_after_polls(n, key::escape);
            set_console_device(&memory);
        } else {
            batch_console.start(device, n);
            set_console_device(&batch_console);
        }
        run();
    };
}

// What sets one load's rows apart from the other's.
struct LoadRows {
    const char* title;               // the load's title line, on both consoles
    const char* step;                // the rows' name of the step
    const char* screen;              // the screen layer row's name of the load
    const char* no_terminal_target;  // the target of the row without a terminal
    const char* terminal_target;     // the target of the rows with a terminal
};

// Shows the load's title on both consoles, measures the load's own loop on
// each against the minimal loop, and gives the rows: the step without and
// with a terminal, and the terminal against none (the screen layer's cost).
template <typename Steps>
std::vector<bench::Comparison> compare_load(const LoadRows& load, const std::string& file_system,
                                            Loop& minimal, Steps steps, const Options& options,
                                            double seconds) {
    for (ConsoleDevice* device : {static_cast<ConsoleDevice*>(&memory), terminal}) {
        if (device == nullptr) continue;
        set_console_device(device);
        clear_screen();
        show_at(5, 15, load.title);
    }
    Loop no_terminal{"no terminal", on_console(&memory, steps), {}, 0, 0};
    Loop on_terminal{"terminal", on_console(terminal, steps), {}, 0, 0};
    std::vector<Loop*> loops = {&minimal, &no_terminal};
    if (terminal != nullptr) loops.push_back(&on_terminal);
    measure(loops, options, seconds);

    const std::string step = load.step;
    std::vector<bench::Comparison> rows;
    rows.push_back(compare(step + ", no terminal", file_system, no_terminal, minimal,
                           load.no_terminal_target));
    if (terminal != nullptr) {
        rows.push_back(compare(step + ", tmux terminal", file_system, on_terminal, minimal,
                               load.terminal_target));
        rows.push_back(compare(std::string("screen layer: ") + load.screen + ", terminal vs none",
                               file_system, on_terminal, no_terminal, load.terminal_target));
    }
    return rows;
}

// --- network speed load -------------------------------------------------

std::vector<bench::Comparison> measure_network(const Options& options, const std::string& dir,
                                               double seconds) {
    const std::string file_system = bench::file_system_of(dir);
    const std::string name = dir + "/loads-bench-network";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    NetworkSpeedState state;
    state.handle = open_file(name.c_str(), open_read_write | open_create, Sharing::deny_none);
    if (fd < 0 || state.handle < 0) fail("cannot open " + name);
    // The minimal loop writes and reads the load's own byte, as the load does.
    Loop minimal{
        "minimal", [fd, &state](long n) { minimal_network_steps(fd, state.byte, n); }, {}, 0, 0};
    const LoadRows load{"Load type : Network Speed Load", "network speed step", "network load",
                        ">=0.95", ">=0.95"};
    auto rows = compare_load(
        load, file_system, minimal, [&state] { run_network_steps(state); }, options, seconds);
    close(fd);
    close_file(state.handle);
    unlink(name.c_str());
    return rows;
}

// --- hard disk access load ----------------------------------------------

// The minimal loop reads into the load's own buffer: the same call with the
// same arguments (the kernel's copy takes a little longer or shorter with
// where the buffer lies).
struct MinimalDisk {
    int fd;
    int32_t record_count;
    uint32_t x = 1;
    unsigned char* buffer;
};

void minimal_disk_steps(MinimalDisk& disk, long steps) {
    for (long i = 0; i < steps; ++i) {
        // The program's generator, so that both read the same places.
        disk.x = disk.x * 214013u + 2531011u;
        const int32_t r = static_cast<int32_t>((disk.x >> 16) & 0x7FFF);
        lseek(disk.fd, r % disk.record_count * disk_record_size, SEEK_SET);
        if (read(disk.fd, disk.buffer, disk_record_size) != disk_record_size) std::abort();
    }
}

std::vector<bench::Comparison> measure_disk(const Options& options, const std::string& dir,
                                            double seconds) {
    const std::string file_system = bench::file_system_of(dir);
    const std::string name = dir + "/loads-bench-disk";
    // The work file of the default setup, 100K.
    static DiskAccessState state;
    set_disk_size(state, 102400);
    set_console_device(&memory);
    state.handle =
        open_file(name.c_str(), open_read_write | open_create | open_truncate, Sharing::deny_none);
    if (state.handle < 0 || write_work_file(state) != 0) fail("cannot write " + name);
    static MinimalDisk disk{open(name.c_str(), O_RDWR), state.record_count, 1, state.buffer.data()};
    start_disk_run(1);
    Loop minimal{"minimal", [](long n) { minimal_disk_steps(disk, n); }, {}, 0, 0};
    const LoadRows load{"Load type : Hard Disk Access Load", "disk access step", "disk load",
                        ">=0.97", ">=0.95"};
    auto rows = compare_load(
        load, file_system, minimal, [] { run_disk_steps(state); }, options, seconds);
    close(disk.fd);
    close_file(state.handle);
    unlink(name.c_str());
    return rows;
}

// --- the terminal's ESC poll on its own -------------------------------------

// Nanoseconds per ESC poll of the terminal console with no key typed, the
// median of the rounds: what a load's step pays the terminal for its poll,
// the looks at the clock and the refreshes they bring included.
double terminal_poll_ns(const Options& options) {
    set_console_device(terminal);
    std::vector<double> rounds;
    constexpr long polls = 4'000'000;
    for (int round = 0; round < options.rounds; ++round) {
        const auto start = Clock::now();
        long seen = 0;
        for (long i = 0; i < polls; ++i) seen += esc_pressed();
        rounds.push_back(seconds_since(start) * 1e9 / static_cast<double>(polls));
        if (seen != 0) fail("a key was typed during the poll measurement");
    }
    set_console_device(nullptr);
    return bench::median(rounds);
}

std::vector<bench::Comparison> measure_all(const Options& options) {
    std::vector<bench::Comparison> rows;
    for (auto& r : measure_network(options, options.dir, 1.5 * options.seconds)) rows.push_back(r);
    for (auto& r : measure_network(options, options.shm, options.seconds)) rows.push_back(r);
    for (auto& r : measure_disk(options, options.dir, options.seconds)) rows.push_back(r);
    set_console_device(nullptr);
    return rows;
}

// --- under tmux -----------------------------------------------------------

// Starts this program under a private tmux server and passes on its figure
// lines; false when tmux did not run it to the end.
bool measure_in_tmux(const Options& options, const std::string& self) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return false;
    const std::string socket = "loads-bench-" + std::to_string(getpid());
    const std::string output = options.dir + "/loads-bench-terminal.txt";
    unlink(output.c_str());
    const std::string command =
        shell_quote(self) + " --dir " + shell_quote(options.dir) + " --shm " +
        shell_quote(options.shm) + " --rounds " + std::to_string(options.rounds) + " --seconds " +
        std::to_string(options.seconds) + " --child-output " + shell_quote(output);
    const std::string start = "tmux -L " + socket + " -f /dev/null new-session -d -x 80 -y 25 " +
                              shell_quote(command) + " 2>/dev/null";
    if (std::system(start.c_str()) != 0) return false;
    const double budget = 3.5 * options.rounds * options.seconds + 60;
    const auto begin = Clock::now();
    std::string text;
    while ((text = bench::read_whole_file(output)).find("done\n") == std::string::npos &&
           seconds_since(begin) < budget) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string stop = "tmux -L " + socket + " kill-server 2>/dev/null";
    if (std::system(stop.c_str()) != 0) {
        // The server has gone by itself with its only window.
    }
    unlink(output.c_str());
    const size_t done = text.find("done\n");
    if (done == std::string::npos) return false;
    std::fputs(text.substr(0, done).c_str(), stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string dir, shm = "/dev/shm";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--shm" && i + 1 < argc)
            shm = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--no-terminal")
            options.terminal = false;
        else if (arg == "--child-output" && i + 1 < argc)
            options.child_output = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: %s [--dir DIR] [--shm DIR] [--rounds N] [--seconds S] [--no-terminal]\n",
                argv[0]);
            return 2;
        }
    }
    options.dir = bench::whole_dir(dir);
    options.shm = bench::whole_dir(shm);
    const std::string self = bench::own_executable();

    if (!options.child_output.empty()) {
        // Under tmux: the loads draw onto the terminal as they do in use.
        terminal = start_terminal_console();
        if (terminal == nullptr) return 1;
        const std::vector<bench::Comparison> rows = measure_all(options);
        const double poll_ns = terminal_poll_ns(options);
        stop_terminal_console();
        FILE* out = std::fopen(options.child_output.c_str(), "w");
        if (out == nullptr) return 1;
        for (const bench::Comparison& row : rows) row.print_row(out);
        bench::print_figure("screen layer per call: ESC poll of the terminal console, no key typed",
                            "-", "ns", poll_ns, "", out);
        std::fprintf(out, "done\n");
        std::fclose(out);
        return 0;
    }
    std::fprintf(stderr, "loads: work files in %s and %s, %d rounds of %.2f s\n",
                 options.dir.c_str(), options.shm.c_str(), options.rounds, options.seconds);
    if (options.terminal && measure_in_tmux(options, self)) return 0;
    if (options.terminal)
        std::fprintf(stderr, "loads: tmux did not run the measurement; no terminal figures\n");
    for (const bench::Comparison& row : measure_all(options)) row.print_row();
    return 0;
}
