// What the benchmark programs share: the clock, the statistics of a set of
// rounds, the bare network speed step they are set against, and the one line
// per measured figure that scripts/bench.sh gathers into its table.
//
// A figure line reads
//   @row|hot path|file system|unit|program|anchor|anchor name|ratio|low|high|target
// where program and anchor are the medians over the rounds (in the unit),
// ratio is the median of the rounds' program / anchor ratios in operations
// per second (for times, anchor time / program time: above 1 the program is
// the faster either way), low and high the smallest
// and the largest round's ratio, and target a comparison such as ">=0.95"
// that the ratio must meet ("<8192" for a figure that must stay below a
// bound; the figure is then the program column).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/setup_table.h"

// The setup in effect with the data base's names and depth of a benchmark.
inline SetupValues data_base_setup(const char* index_name, const char* data_name, int levels) {
    SetupValues setup = setup_values();
    setup.index_file = index_name;
    setup.data_file = data_name;
    setup.data_base_depth = static_cast<int16_t>(levels);
    return setup;
}

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double lowest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double highest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The rounds of one comparison: the program's rate and the anchor's rate of
// each round, measured side by side.
struct Comparison {
    std::string path, file_system, unit, anchor_name, target;
    std::vector<double> program, anchor;
    // The figures are times (seconds) rather than rates: a round's ratio is
    // then anchor / program, which is program / anchor in operations per
    // second.
    bool times = false;

    void add(double program_rate, double anchor_rate) {
        program.push_back(program_rate);
        anchor.push_back(anchor_rate);
    }

    std::vector<double> ratios() const {
        std::vector<double> r;
        for (size_t i = 0; i < program.size() && i < anchor.size(); ++i) {
            if (times) {
                r.push_back(program[i] > 0 ? anchor[i] / program[i] : 0);
            } else {
                r.push_back(anchor[i] > 0 ? program[i] / anchor[i] : 0);
            }
        }
        return r;
    }

    void print_row(FILE* out = stdout) const {
        const std::vector<double> r = ratios();
        std::fprintf(out, "@row|%s|%s|%s|%.6g|%.6g|%s|%.4f|%.4f|%.4f|%s\n", path.c_str(),
                     file_system.c_str(), unit.c_str(), median(program), median(anchor),
                     anchor_name.c_str(), median(r), lowest(r), highest(r), target.c_str());
        std::fflush(out);
    }
};

// A figure without an anchor (a peak memory, a time on its own).
inline void print_figure(const std::string& path, const std::string& file_system,
                         const std::string& unit, double value, const std::string& target,
                         FILE* out = stdout) {
    std::fprintf(out, "@row|%s|%s|%s|%.6g||||||%s\n", path.c_str(), file_system.c_str(),
                 unit.c_str(), value, target.c_str());
    std::fflush(out);
}

// The kind of file system a whole directory path is on, for the table: the
// type of the mount with the longest mount point that holds it.
inline std::string file_system_of(const std::string& dir) {
    std::string best_point, best_type = "?";
    if (FILE* mounts = std::fopen("/proc/self/mounts", "r")) {
        char device[4096], point[4096], type[256];
        while (std::fscanf(mounts, "%4095s %4095s %255s %*[^\n]", device, point, type) == 3) {
            const std::string p = point;
            const bool holds =
                dir == p || p == "/" ||
                (dir.compare(0, p.size(), p) == 0 && dir.size() > p.size() && dir[p.size()] == '/');
            if (holds && p.size() >= best_point.size()) {
                best_point = p;
                best_type = type;
            }
        }
        std::fclose(mounts);
    }
    if (best_type != "?") return best_type;
    struct statfs info {};
    if (statfs(dir.c_str(), &info) != 0) return "?";
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
    return hex;
}

// The whole file as it stands (empty when it cannot be read).
inline std::string read_whole_file(const std::string& name) {
    std::string bytes;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat info {};
    fstat(fd, &info);
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    bytes.resize(done);
    return bytes;
}

// What a program run to its end left: its standard output, its exit status
// (-1 when it did not exit) and the peak resident memory of its process.
struct ChildRun {
    std::string output;
    long max_rss_kb = 0;
    int status = -1;
};

// Runs the program arguments[0] (looked up on PATH when it names no
// directory) with the rest as its arguments and waits for it.
inline ChildRun run_capturing(const std::vector<std::string>& arguments) {
    ChildRun result;
    int out[2];
    if (arguments.empty() || pipe(out) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char piece[4096];
    ssize_t got;
    while ((got = read(out[0], piece, sizeof piece)) > 0)
        result.output.append(piece, static_cast<size_t>(got));
    close(out[0]);
    rusage usage{};
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return result;
    result.max_rss_kb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The network speed load's step as bare system calls, `steps` times: seek to
// 0, write the byte, duplicate, fsync and close the duplicate, seek to 0,
// read the byte. The anchor that both the load's step and the whole program
// are set against.
inline void minimal_network_steps(int fd, unsigned char& byte, long steps) {
    for (long i = 0; i < steps; ++i) {
        lseek(fd, 0, SEEK_SET);
        if (write(fd, &byte, 1) != 1) std::abort();
        const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        fsync(duplicate);
        close(duplicate);
        lseek(fd, 0, SEEK_SET);
        if (read(fd, &byte, 1) != 1) std::abort();
    }
}

// The text as one word of a shell command line.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The running program's own executable, to start again as a child ("" when
// the kernel does not tell).
inline std::string own_executable() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

// The directory named, or $TMPDIR, or /tmp, as a whole path (a program started
// under tmux begins in a directory of tmux's choosing).
inline std::string whole_dir(const std::string& named) {
    std::string dir = named;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    if (char* whole = realpath(dir.c_str(), nullptr)) {
        dir = whole;
        std::free(whole);
    }
    return dir;
}

}  // namespace bench
