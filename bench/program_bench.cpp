// Steps per second of the network speed load as its user sees them: the
// vexbench program itself in an 80 x 25 tmux pane, started in a fresh
// directory, main menu key 1, ESC after a while; the count that row 10 shows
// then, divided by the wall time from the moment "Load starts at" stood on
// the screen to the moment ESC was typed. Against it, in the same round, a
// minimal loop of the same system calls (seek to 0, write the byte,
// duplicate, fsync and close the duplicate, seek to 0, read the byte) in a
// process of its own on a file in a fresh directory of the same file system.
//
//   program_bench --program PATH [--dir DIR]... [--rounds N] [--seconds S]
//
// Each --dir is one file system to measure on (default $TMPDIR or /tmp).
// A round runs the loop for S/2 seconds, the program for S (default 2), and
// the loop for S/2 again, and sets the program against the loop's two runs
// together: a drift of the machine's speed during the round (other work on
// the processors, the disk's write-back) falls on both sides alike. Before
// each run, outside its time, the file system's pending writes are written
// (syncfs), so that no run pays for the one before. Every round's figures go
// to standard error: the program's rate as seen from outside, its rate by
// its own precise record, and the loop's.
//
// What the figure from outside holds beyond the steps: the load shows its
// start stamp as its first step begins, and the stamp's moment is taken
// halfway between the look at the pane that found it and the one before
// (the looks come about 2.5 ms apart); the load sees the ESC at its next
// look at the terminal, within a millisecond of its typing. What is left
// adds about a millisecond of steps that the wall time does not hold, 0.05 %
// of a 2 s run. The program's own record ends only once the ESC is read,
// after the terminal library's wait for the rest of an escape sequence
// (25 ms), and so gives about 1 % less.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Clock;
using bench::seconds_since;
using bench::shell_quote;

struct Options {
    std::string program;
    std::vector<std::string> dirs;
    int rounds = 11;
    double seconds = 2.0;
};

// A failure ends the measurement through the destructors, so that no tmux
// server with its program and no work directory stays behind.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) {
    throw Failure(what);
}

std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char piece[4096];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0) output.append(piece, got);
        pclose(pipe);
    }
    return output;
}

// --- the minimal loop, in a process of its own --------------------------

// The load's step as bare system calls, as many as fit into `seconds`; prints
// the steps and the seconds they took.
int minimal_loop(const std::string& name, double seconds) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot open " + name);
    unsigned char byte = 0;
    long steps = 0;
    const auto start = Clock::now();
    double taken = 0;
    do {
        bench::minimal_network_steps(fd, byte, 64);
        steps += 64;
    } while ((taken = seconds_since(start)) < seconds);
    close(fd);
    unlink(name.c_str());
    std::printf("%ld %.9f\n", steps, taken);
    return 0;
}

struct LoopRun {
    long steps = 0;
    double seconds = 0;
};

// One run of the minimal loop, started as a program of its own.
LoopRun minimal_loop_run(const std::string& self, const std::string& dir, double seconds) {
    const bench::ChildRun run = bench::run_capturing(
        {self, "--minimal-loop", dir + "/minimal-loop-file", std::to_string(seconds)});
    LoopRun loop;
    if (run.status != 0 ||
        std::sscanf(run.output.c_str(), "%ld %lf", &loop.steps, &loop.seconds) != 2 ||
        loop.seconds <= 0)
        fail("the minimal loop did not run in " + dir);
    return loop;
}

// --- the program in a tmux pane -----------------------------------------

// A private tmux server with one 80 x 25 pane (no status line) running the
// program in a directory.
class Pane {
  public:
    Pane(const std::string& config, const std::string& dir, const std::string& program)
        : socket_("program-bench-" + std::to_string(getpid())), config_(config) {
        tmux("new-session -d -s bench -x 80 -y 25 -c " + shell_quote(dir) + " " +
             shell_quote("exec " + shell_quote(program)));
    }
    ~Pane() { tmux("kill-server"); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    void type(const std::string& text) { tmux("send-keys -t bench -l " + shell_quote(text)); }
    void press(const std::string& key) { tmux("send-keys -t bench " + key); }

    // The row from the column on, as the pane shows it now, without the
    // blanks at its end.
    std::string from(int row, int column) {
        const std::string screen = tmux("capture-pane -p -t bench");
        size_t begin = 0;
        for (int r = 0; r < row && begin != std::string::npos; ++r) {
            begin = screen.find('\n', begin);
            if (begin != std::string::npos) ++begin;
        }
        if (begin == std::string::npos) return std::string();
        const size_t end = screen.find('\n', begin);
        std::string line = screen.substr(begin, end == std::string::npos ? end : end - begin);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line.size() > static_cast<size_t>(column) ? line.substr(static_cast<size_t>(column))
                                                         : std::string();
    }

    // Looks at the pane again and again, without a pause, until the row
    // begins with the text at the column; false after `timeout` seconds.
    // `seen` is then the moment the text came: halfway between the start of
    // the last look that did not find it and the start of the one that did.
    bool wait_for(int row, int column, const std::string& text, double timeout = 20,
                  Clock::time_point* seen = nullptr) {
        const auto start = Clock::now();
        // The pane leaves out the blanks that end a row.
        const std::string shown = text.substr(0, text.find_last_not_of(' ') + 1);
        auto look_before = start;
        for (;;) {
            const auto look = Clock::now();
            if (from(row, column).rfind(shown, 0) == 0) {
                if (seen != nullptr) *seen = look_before + (look - look_before) / 2;
                return true;
            }
            if (seconds_since(start) > timeout) return false;
            look_before = look;
        }
    }

  private:
    std::string tmux(const std::string& arguments) {
        return command_output("tmux -L " + socket_ + " -f " + shell_quote(config_) + " " +
                              arguments + " 2>/dev/null");
    }

    std::string socket_, config_;
};

struct ProgramRun {
    double seen_rate = 0;  // row 10's count over the wall time seen from outside
    double own_rate = 0;   // the run's own precise record (per_s), 0 when missing
};

// The steps a second of the precise record that the run left in the
// directory's result file.
double own_rate_of(const std::string& dir) {
    const std::string records = bench::read_whole_file(dir + "/VEXBENCH.JSONL");
    static const std::regex per_second("\"per_s\":([0-9.eE+]+)");
    std::smatch match;
    return std::regex_search(records, match, per_second) ? std::atof(match[1].str().c_str()) : 0;
}

// From the start banner to the main menu, as the user goes.
void to_main_menu(Pane& pane) {
    if (!pane.wait_for(12, 10, "Press any key for the main menu.")) fail("no start banner");
    pane.press("Enter");
    if (!pane.wait_for(22, 10, "Please select an item: ")) fail("no main menu");
}

// Key 1 at the main menu, ESC `seconds` after the load's start stamp is
// seen; the count that row 10 shows then over the time between the two. The
// load is left at its question, with its precise record written.
double seen_load_rate(Pane& pane, double seconds) {
    pane.type("1");
    Clock::time_point start;
    if (!pane.wait_for(16, 15, "Load starts at: ", 20, &start))
        fail("the network speed load did not start");
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds)));
    pane.press("Escape");
    const double taken = seconds_since(start);
    if (!pane.wait_for(20, 15, "Continue load? [Y/N]")) fail("the load did not stop at ESC");
    const std::string row = pane.from(10, 15);
    static const std::regex shape("^(\\d+) bytes$");
    std::smatch match;
    if (!std::regex_match(row, match, shape)) fail("row 10 shows \"" + row + "\"");
    return std::atof(match[1].str().c_str()) / taken;
}

// N at the load's question, which deletes the work file, and back at the
// main menu.
void end_load(Pane& pane) {
    pane.type("N");
    if (!pane.wait_for(22, 10, "Please select an item: ")) fail("no main menu after the load");
}

// --- rounds ---------------------------------------------------------------

// A fresh directory, removed with everything in it when it goes.
class FreshDir {
  public:
    FreshDir(const std::string& parent, const char* stem) : path_(parent + "/" + stem + ".XXXXXX") {
        if (mkdtemp(path_.data()) == nullptr) fail("cannot make a directory in " + parent);
    }
    ~FreshDir() {
        if (std::system(("rm -rf " + shell_quote(path_)).c_str()) != 0)
            std::fprintf(stderr, "program_bench: cannot remove %s\n", path_.c_str());
    }
    FreshDir(const FreshDir&) = delete;
    FreshDir& operator=(const FreshDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Writes the file system's pending writes, so that the next run starts on a
// file system with nothing to write back.
void settle(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0) fail("cannot sync the file system of " + dir);
    close(fd);
}

bench::Comparison measure(const Options& options, const std::string& self, const std::string& dir) {
    bench::Comparison row{"network speed step, whole program in a tmux pane, seen from outside",
                          bench::file_system_of(dir),
                          "steps/s",
                          "minimal loop, own process",
                          ">=0.95",
                          {},
                          {}};
    const FreshDir work(dir, "program-bench");
    const std::string config = work.path() + "/tmux.conf";
    {
        FILE* file = std::fopen(config.c_str(), "w");
        if (file == nullptr) fail("cannot write " + config);
        std::fputs("set -g status off\nset -g escape-time 0\n", file);
        std::fclose(file);
    }
    for (int round = 0; round < options.rounds; ++round) {
        const FreshDir program_dir(work.path(), "program");
        const FreshDir loop_dir(work.path(), "loop");
        // The program waits at its main menu, and later at the load's
        // question, while the loop runs: the loop's runs come right before
        // and right after the load's.
        Pane pane(config, program_dir.path(), options.program);
        to_main_menu(pane);
        settle(dir);
        const LoopRun before = minimal_loop_run(self, loop_dir.path(), options.seconds / 2);
        settle(dir);
        ProgramRun program;
        program.seen_rate = seen_load_rate(pane, options.seconds);
        program.own_rate = own_rate_of(program_dir.path());
        settle(dir);
        const LoopRun after = minimal_loop_run(self, loop_dir.path(), options.seconds / 2);
        end_load(pane);
        const double loop =
            static_cast<double>(before.steps + after.steps) / (before.seconds + after.seconds);
        std::fprintf(stderr,
                     "program_bench: %s round %d: program %.0f steps/s seen (%.0f by its own "
                     "record), minimal loop %.0f: %.3f\n",
                     row.file_system.c_str(), round + 1, program.seen_rate, program.own_rate, loop,
                     program.seen_rate / loop);
        row.add(program.seen_rate, loop);
    }
    return row;
}

int run(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minimal-loop" && i + 2 < argc)
            return minimal_loop(argv[i + 1], std::atof(argv[i + 2]));
        if (arg == "--program" && i + 1 < argc)
            options.program = bench::whole_dir(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            options.dirs.push_back(bench::whole_dir(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: %s --program PATH [--dir DIR]... [--rounds N] [--seconds S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.program.empty()) fail("--program names the vexbench program to measure");
    if (access(options.program.c_str(), X_OK) != 0) fail("cannot run " + options.program);
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) fail("needs tmux");
    if (options.dirs.empty()) options.dirs.push_back(bench::whole_dir(""));
    const std::string self = bench::own_executable();
    for (const std::string& dir : options.dirs) {
        std::fprintf(stderr, "program_bench: %s in %s, %d rounds of %.2f s\n",
                     options.program.c_str(), dir.c_str(), options.rounds, options.seconds);
        measure(options, self, dir).print_row();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "program_bench: %s\n", failure.what());
        return 1;
    }
}
