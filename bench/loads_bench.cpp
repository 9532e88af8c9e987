// Steps per second of the network speed load's and the hard disk access
// load's own loops (their step functions, their screen line, the ESC poll
// before every step) against a minimal loop of the same system calls, in the
// same process and in alternating rounds.
//
//   loads_bench [--dir DIR] [--rounds N] [--seconds S] [--no-terminal]
//
// The loads' screen goes first to the in-memory console (no terminal), then,
// when tmux is at hand, to a real terminal emulator: the program starts
// itself in a private tmux server at 80 x 25, measures there with the
// terminal console, and hands its figures back through a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/console_device.h"
#include "platform/memory_console.h"
#include "platform/random.h"
#include "platform/terminal_console.h"
#include "shell/console.h"

namespace {

struct Options {
    std::string dir;
    int rounds = 7;
    double seconds = 0.3;  // per phase of a round
    bool terminal = true;
    std::string child_output;  // set in the program started under tmux
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `batch` until `seconds` have passed; steps per second.
template <typename Batch>
double rate(double seconds, long batch_steps, Batch&& batch) {
    long steps = 0;
    const auto start = Clock::now();
    double elapsed;
    do {
        batch();
        steps += batch_steps;
    } while ((elapsed = seconds_since(start)) < seconds);
    return static_cast<double>(steps) / elapsed;
}

struct Figures {
    std::string load, screen;
    std::vector<double> minimal, own;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Half the distance between the quartiles, relative to the median.
double spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double q1 = v[n / 4], q3 = v[(3 * n) / 4 < n ? (3 * n) / 4 : n - 1];
    return (q3 - q1) / 2 / median(v) * 100;
}

// --- network speed load -------------------------------------------------

constexpr long network_batch = 10;

void minimal_network_steps(int fd, long steps) {
    unsigned char byte = 0;
    for (long i = 0; i < steps; ++i) {
        lseek(fd, 0, SEEK_SET);
        if (write(fd, &byte, 1) != 1) std::abort();
        const int duplicate = dup(fd);
        fsync(duplicate);
        close(duplicate);
        lseek(fd, 0, SEEK_SET);
        if (read(fd, &byte, 1) != 1) std::abort();
    }
}

void own_network_steps(NetworkSpeedState& state, long steps) {
    for (long i = 0; i < steps; ++i) {
        if (esc_pressed()) break;
        if (network_speed_step(state)) show_network_count(state);
    }
}

Figures measure_network(const Options& options, const std::string& screen) {
    Figures figures{"network speed", screen, {}, {}};
    const std::string name = options.dir + "/loads-bench-network";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    NetworkSpeedState state;
    state.handle = open_file(name.c_str(), open_read_write | open_create, Sharing::deny_none);
    if (fd < 0 || state.handle < 0) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        std::exit(1);
    }
    clear_screen();
    show_at(5, 15, "Load type : Network Speed Load");
    for (int round = 0; round < options.rounds; ++round) {
        // The order alternates, so that a drift of the machine shares out.
        auto minimal = [&] { minimal_network_steps(fd, network_batch); };
        auto own = [&] { own_network_steps(state, network_batch); };
        if (round % 2 == 0) {
            figures.minimal.push_back(rate(options.seconds, network_batch, minimal));
            figures.own.push_back(rate(options.seconds, network_batch, own));
        } else {
            figures.own.push_back(rate(options.seconds, network_batch, own));
            figures.minimal.push_back(rate(options.seconds, network_batch, minimal));
        }
    }
    close(fd);
    close_file(state.handle);
    unlink(name.c_str());
    return figures;
}

// --- hard disk access load ----------------------------------------------

constexpr long disk_batch = 64;

struct MinimalDisk {
    int fd;
    int32_t record_count;
    uint32_t x = 1;
    unsigned char buffer[disk_record_size];
};

void minimal_disk_steps(MinimalDisk& disk, long steps) {
    for (long i = 0; i < steps; ++i) {
        // The same draw as the load's, so that both read the same places.
        disk.x = disk.x * 214013u + 2531011u;
        const int32_t r = static_cast<int32_t>((disk.x >> 16) & 0x7FFF);
        lseek(disk.fd, r % disk.record_count * disk_record_size, SEEK_SET);
        if (read(disk.fd, disk.buffer, disk_record_size) != disk_record_size) std::abort();
    }
}

void own_disk_steps(DiskAccessState& state, long steps) {
    for (long i = 0; i < steps; ++i) {
        if (esc_pressed()) break;
        if (disk_access_step(state)) show_disk_count(state);
    }
}

Figures measure_disk(const Options& options, const std::string& screen) {
    Figures figures{"disk access", screen, {}, {}};
    const std::string name = options.dir + "/loads-bench-disk";
    static DiskAccessState state;
    set_disk_size(state, 102400);
    state.handle =
        open_file(name.c_str(), open_read_write | open_create | open_truncate, Sharing::deny_none);
    if (state.handle < 0 || write_work_file(state) != 0) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::exit(1);
    }
    MinimalDisk disk{open(name.c_str(), O_RDWR), state.record_count, 1, {}};
    clear_screen();
    show_at(5, 15, "Load type : Hard Disk Access Load");
    start_disk_run(1);
    for (int round = 0; round < options.rounds; ++round) {
        auto minimal = [&] { minimal_disk_steps(disk, disk_batch); };
        auto own = [&] { own_disk_steps(state, disk_batch); };
        if (round % 2 == 0) {
            figures.minimal.push_back(rate(options.seconds, disk_batch, minimal));
            figures.own.push_back(rate(options.seconds, disk_batch, own));
        } else {
            figures.own.push_back(rate(options.seconds, disk_batch, own));
            figures.minimal.push_back(rate(options.seconds, disk_batch, minimal));
        }
    }
    close(disk.fd);
    close_file(state.handle);
    unlink(name.c_str());
    return figures;
}

// --- figures --------------------------------------------------------------

void print_figures(FILE* out, const std::vector<Figures>& all) {
    std::fprintf(out, "%-14s %-9s %14s %7s %14s %7s %7s %7s\n", "load", "screen", "minimal/s",
                 "spread", "load/s", "spread", "ratio", "worst");
    for (const Figures& f : all) {
        const double m = median(f.minimal), o = median(f.own);
        // The lowest ratio of one round's pair, as a check on the median.
        double worst = 1e9;
        for (size_t i = 0; i < f.own.size(); ++i) worst = std::min(worst, f.own[i] / f.minimal[i]);
        std::fprintf(out, "%-14s %-9s %14.0f %6.1f%% %14.0f %6.1f%% %7.3f %7.3f\n", f.load.c_str(),
                     f.screen.c_str(), m, spread(f.minimal), o, spread(f.own), o / m, worst);
    }
}

void write_raw(const std::string& path, const std::vector<Figures>& all) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    for (const Figures& f : all) {
        std::fprintf(out, "%s|%s|%zu", f.load.c_str(), f.screen.c_str(), f.own.size());
        for (size_t i = 0; i < f.own.size(); ++i)
            std::fprintf(out, "|%.3f|%.3f", f.minimal[i], f.own[i]);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "done\n");
    std::fclose(out);
}

bool read_raw(const std::string& path, std::vector<Figures>& all) {
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    char line[8192];
    bool done = false;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "done", 4) == 0) {
            done = true;
            break;
        }
        Figures f;
        char* save = nullptr;
        f.load = strtok_r(line, "|", &save);
        f.screen = strtok_r(nullptr, "|", &save);
        const long n = std::strtol(strtok_r(nullptr, "|", &save), nullptr, 10);
        for (long i = 0; i < n; ++i) {
            f.minimal.push_back(std::strtod(strtok_r(nullptr, "|", &save), nullptr));
            f.own.push_back(std::strtod(strtok_r(nullptr, "|\n", &save), nullptr));
        }
        all.push_back(f);
    }
    std::fclose(in);
    return done;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Starts this program under a private tmux server and collects its figures.
bool measure_in_tmux(const Options& options, const char* self, std::vector<Figures>& all) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return false;
    const std::string socket = "loads-bench-" + std::to_string(getpid());
    const std::string output = options.dir + "/loads-bench-terminal.txt";
    unlink(output.c_str());
    const std::string command = quote(self) + " --dir " + quote(options.dir) + " --rounds " +
                                std::to_string(options.rounds) + " --seconds " +
                                std::to_string(options.seconds) + " --child-output " +
                                quote(output);
    const std::string start = "tmux -L " + socket + " -f /dev/null new-session -d -x 80 -y 25 " +
                              quote(command) + " 2>/dev/null";
    if (std::system(start.c_str()) != 0) return false;
    // Two loads, two phases a round, and time for the work file.
    const double budget = 4 * options.rounds * (options.seconds + 0.2) + 30;
    const auto begin = Clock::now();
    bool done = false;
    std::vector<Figures> terminal;
    while (!(done = read_raw(output, terminal)) && seconds_since(begin) < budget) {
        terminal.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    all.insert(all.end(), terminal.begin(), terminal.end());
    const std::string stop = "tmux -L " + socket + " kill-server 2>/dev/null";
    if (std::system(stop.c_str()) != 0) {
        // The server has gone by itself with its only window.
    }
    unlink(output.c_str());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            options.dir = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::atoi(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--no-terminal")
            options.terminal = false;
        else if (arg == "--child-output" && i + 1 < argc)
            options.child_output = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--dir DIR] [--rounds N] [--seconds S] [--no-terminal]\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.rounds < 1) options.rounds = 1;
    // Whole paths: the copy under tmux starts in a directory of tmux's choosing.
    if (char* whole = realpath(options.dir.c_str(), nullptr)) {
        options.dir = whole;
        std::free(whole);
    }
    char self[4096];
    const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[self_length > 0 ? self_length : 0] = '\0';

    if (!options.child_output.empty()) {
        // Under tmux: the loads draw onto the terminal as they do in use.
        ConsoleDevice* terminal = start_terminal_console();
        if (terminal == nullptr) return 1;
        set_console_device(terminal);
        std::vector<Figures> all;
        all.push_back(measure_network(options, "terminal"));
        all.push_back(measure_disk(options, "terminal"));
        set_console_device(nullptr);
        stop_terminal_console();
        write_raw(options.child_output, all);
        return 0;
    }

    std::printf("work files in %s, %d rounds of %.2f s per loop\n", options.dir.c_str(),
                options.rounds, options.seconds);
    MemoryConsole memory;
    set_console_device(&memory);
    std::vector<Figures> all;
    all.push_back(measure_network(options, "memory"));
    all.push_back(measure_disk(options, "memory"));
    set_console_device(nullptr);
    if (options.terminal && !measure_in_tmux(options, self, all)) {
        std::printf("(no terminal figures: tmux did not run the measurement)\n");
    }
    print_figures(stdout, all);
    return 0;
}
