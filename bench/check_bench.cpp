// How long checking a 7-level data base takes against reading both files once,
// and the check's peak resident memory. The check reads both files front to
// back, the data file ahead on a thread of its own, so it should take no
// longer than the read itself. Run it on more than one processor (taskset
// with one leaves the check on one thread).
//
// Usage: check_bench [LEVELS] [ROUNDS] [DIR]   (defaults 7, 5, the current directory)
//
// Besides its own table it prints figure lines for scripts/bench.sh.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console_io.h"
#include "console/memory_console.h"
#include "database/data_base_build.h"
#include "helpers/check/data_base_check.h"

namespace {

using bench::highest;
using bench::lowest;
using bench::median;
using bench::seconds_since;

// The minimal reader: both files once, in 1 MiB reads.
double read_both(const std::string& index, const std::string& data) {
    static std::vector<char> buffer(1 << 20);
    const auto start = bench::Clock::now();
    for (const auto& name : {index, data}) {
        const int fd = open(name.c_str(), O_RDONLY);
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    }
    return seconds_since(start);
}

// Runs the check in a child process, so that its peak resident memory is its
// own; processor is the time of all its threads, user and system.
double check_in_child(const std::string& index, const std::string& data, long& peak_kib,
                      double& processor, bool& sound) {
    const auto start = bench::Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const DataBaseCheck check = check_data_base(index.c_str(), data.c_str());
        _exit(check.unreadable ? 2 : check.violation_count == 0 ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double elapsed = seconds_since(start);
    peak_kib = usage.ru_maxrss;
    processor = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    sound = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int levels = argc > 1 ? std::atoi(argv[1]) : 7;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string dir = argc > 3 ? argv[3] : ".";
    // The build's precise record goes beside its files, and goes with them.
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot work in %s\n", dir.c_str());
        return 1;
    }
    const std::string index = "CHECKBEN.IDX", data = "CHECKBEN.DAT", record = "VEXBENCH.JSONL";

    MemoryConsole console;
    set_console_device(&console);
    console.push_key(' ');
    std::printf("building a %d-level data base in %s ...\n", levels, dir.c_str());
    if (build_data_base(data_base_setup(index.c_str(), data.c_str(), levels)).result != 0) {
        std::fprintf(stderr, "cannot build the data base in %s\n", dir.c_str());
        return 1;
    }
    read_both(index, data);  // both runs below find the files in the page cache

    std::vector<double> reads, checks, ratios, processors;
    long peak = 0;
    bool all_sound = true;
    for (int r = 0; r < rounds; ++r) {
        const double read_time = read_both(index, data);
        long round_peak = 0;
        double processor = 0;
        bool sound = false;
        const double check_time = check_in_child(index, data, round_peak, processor, sound);
        reads.push_back(read_time);
        checks.push_back(check_time);
        processors.push_back(processor);
        ratios.push_back(check_time / read_time);
        peak = std::max(peak, round_peak);
        all_sound = all_sound && sound;
    }
    std::printf("\n| measure (%d levels, %d rounds) | median | spread |\n|---|---|---|\n", levels,
                rounds);
    std::printf("| read both files once (s) | %.3f | %.3f-%.3f |\n", median(reads), lowest(reads),
                highest(reads));
    std::printf("| vexbench-check db (s) | %.3f | %.3f-%.3f |\n", median(checks), lowest(checks),
                highest(checks));
    std::printf("| check / read | %.2f | %.2f-%.2f |\n", median(ratios), lowest(ratios),
                highest(ratios));
    std::printf("| check processor time, all threads (s) | %.3f | %.3f-%.3f |\n",
                median(processors), lowest(processors), highest(processors));
    std::printf("| check peak resident memory (KiB) | %ld | |\n", peak);
    std::printf("verdict of every check: %s\n", all_sound ? "sound" : "NOT SOUND");

    // The check may take up to 1.11 times the plain read: a ratio, in reads
    // per second, of at least 0.9.
    const std::string file_system = bench::file_system_of(bench::whole_dir("."));
    bench::Comparison row{"vexbench-check db, " + std::to_string(levels) + " levels",
                          file_system,
                          "s",
                          "read both files once",
                          ">=0.9",
                          checks,
                          reads,
                          true};
    row.print_row();
    bench::print_figure(
        "vexbench-check db, " + std::to_string(levels) + " levels: peak resident memory",
        file_system, "KB", static_cast<double>(peak), "<8192");
    unlink(index.c_str());
    unlink(data.c_str());
    unlink(record.c_str());
    return all_sound ? 0 : 1;
}
