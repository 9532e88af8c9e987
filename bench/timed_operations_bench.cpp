// The five timed operations of the TIMED Test on a work file of 64 Mbytes, for
// record sizes 512, 4096 and 16384, against
//   - a minimal loop of the same system calls on the same file (lseek once
//     and read or write per record; lseek and read or write per record at the
//     same offsets for the random tests), and
//   - fio with the psync engine, the tool a user would otherwise reach for:
//     the same block size and file size, write to new files, read, write over
//     the file, randread and randwrite, on the same file; for the random
//     patterns also fio's sync engine, which makes the program's calls.
// In every round each runs the same number of passes over the file: the
// program and the minimal loop pass by pass in turns, fio's runs before,
// between or after them in an order that rotates from round to round. A rate
// is bytes per second.
//
//   timed_operations_bench [--dir DIR] [--rounds N] [--mbytes M] [--seconds S] [--no-fio]
//
// S (default 0.25) is about how long one measurement lasts: as many whole
// passes over the file as take that long. Figures go to standard output as
// lines for scripts/bench.sh; progress to standard error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/files.h"
#include "timed/timed_operations.h"

namespace {

using bench::Clock;
using bench::seconds_since;

struct Options {
    std::string dir;
    int rounds = 5;
    int32_t file_size = 64 * 1048576;
    double seconds = 0.25;
    bool fio = true;
};

enum class Pattern { append, read, overwrite, randread, randwrite };

using TimedOperation = int16_t (*)(FileHandle, int32_t, int32_t);

struct Test {
    Pattern pattern;
    const char* label;   // as the TIMED Test names it
    const char* fio_rw;  // fio's name of the pattern
    TimedOperation operation;
};

const Test tests[] = {
    {Pattern::append, "append", "write", append_test},
    {Pattern::read, "sequential read", "read", sequential_read_test},
    {Pattern::overwrite, "sequential write", "write", append_test},
    {Pattern::randread, "random read", "randread", random_read_test},
    {Pattern::randwrite, "random write", "randwrite", random_write_test},
};

uint8_t minimal_buffer[16384];

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "timed_operations_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---- the minimal loops ------------------------------------------------------

// The program's generator, inline: the same offsets as the timed tests'.
struct Draws {
    uint32_t state = 19;
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    }
};

void minimal_pass(Pattern pattern, int fd, int32_t file_size, int32_t record_size) {
    const auto count = static_cast<size_t>(record_size);
    Draws draws;
    // The writing test draws its stamp before its first offset.
    if (pattern == Pattern::randwrite) draws.next();
    if (lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
    for (int64_t position = 0; position < file_size; position += record_size) {
        switch (pattern) {
            case Pattern::append:
            case Pattern::overwrite:
                if (write(fd, minimal_buffer, count) != record_size) fail("write");
                break;
            case Pattern::read:
                if (read(fd, minimal_buffer, count) < 0) fail("read");
                break;
            case Pattern::randread:
            case Pattern::randwrite: {
                const int32_t offset = (record_size * draws.next()) % (file_size - record_size);
                if (lseek(fd, offset, SEEK_SET) < 0) fail("lseek");
                if (pattern == Pattern::randread) {
                    if (read(fd, minimal_buffer, count) < 0) fail("read");
                } else if (write(fd, minimal_buffer, count) != record_size) {
                    fail("write");
                }
                break;
            }
        }
    }
}

// ---- fio ------------------------------------------------------------------

// Reads one number behind "key" : inside the section of the direction.
bool json_number(const std::string& json, const char* direction, const char* key, double& value) {
    const size_t section = json.find(std::string("\"") + direction + "\" : {");
    if (section == std::string::npos) return false;
    const std::string tag = std::string("\"") + key + "\" : ";
    const size_t at = json.find(tag, section);
    if (at == std::string::npos) return false;
    value = std::strtod(json.c_str() + at + tag.size(), nullptr);
    return true;
}

std::string run_and_read(const std::vector<std::string>& arguments) {
    const bench::ChildRun run = bench::run_capturing(arguments);
    if (run.status != 0) fail("fio did not run: " + arguments[1]);
    return run.output;
}

std::string append_name(const Options& options, int n) {
    return options.dir + "/TIMEDAPP." + std::to_string(n);
}

// fio's own bytes per second for `passes` passes of the pattern.
double fio_rate(const Options& options, const Test& test, const std::string& work_file,
                int32_t record_size, int passes, const char* engine) {
    std::vector<std::string> arguments = {"fio",
                                          "--name=timed",
                                          "--ioengine=" + std::string(engine),
                                          "--rw=" + std::string(test.fio_rw),
                                          "--bs=" + std::to_string(record_size),
                                          "--invalidate=0",
                                          "--output-format=json"};
    const std::string size = std::to_string(options.file_size);
    if (test.pattern == Pattern::append) {
        // New files, each written once from its start: as many as passes,
        // one after the other, with no space reserved beforehand.
        for (int n = 0; n < passes; ++n) unlink(append_name(options, n).c_str());
        arguments.push_back("--directory=" + options.dir);
        arguments.push_back("--filename_format=TIMEDAPP.$filenum");
        arguments.push_back("--nrfiles=" + std::to_string(passes));
        arguments.push_back("--filesize=" + size);
        arguments.push_back("--size=" + std::to_string(int64_t{options.file_size} * passes));
        arguments.push_back("--file_service_type=sequential");
        arguments.push_back("--fallocate=none");
    } else {
        arguments.push_back("--filename=" + work_file);
        arguments.push_back("--size=" + size);
        arguments.push_back("--loops=" + std::to_string(passes));
        arguments.push_back("--overwrite=1");
    }
    const std::string json = run_and_read(arguments);
    if (test.pattern == Pattern::append) {
        for (int n = 0; n < passes; ++n) unlink(append_name(options, n).c_str());
    }
    const char* direction =
        test.pattern == Pattern::read || test.pattern == Pattern::randread ? "read" : "write";
    double bytes = 0, runtime_ms = 0;
    if (!json_number(json, direction, "io_bytes", bytes) ||
        !json_number(json, direction, "runtime", runtime_ms) || runtime_ms <= 0) {
        fail("cannot read fio's figures");
    }
    return bytes / (runtime_ms / 1000);
}

// ---- the program and the minimal loop ---------------------------------------

// Seconds of one pass. An append pass writes a new file, created and removed
// outside the timed span, as the TIMED Test creates its work file before the
// clock starts.
template <typename Pass>
double pass_seconds(const Options& options, const Test& test, int n, Pass&& pass) {
    if (test.pattern != Pattern::append) {
        const auto start = Clock::now();
        pass(-1);
        return seconds_since(start);
    }
    const std::string name = append_name(options, n);
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail("cannot create " + name);
    const auto start = Clock::now();
    pass(fd);
    const double seconds = seconds_since(start);
    close(fd);
    unlink(name.c_str());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string named_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            named_dir = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--mbytes" && i + 1 < argc) {
            options.file_size = std::max(1, std::atoi(argv[++i])) * 1048576;
        } else if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (arg == "--no-fio") {
            options.fio = false;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--dir DIR] [--rounds N] [--mbytes M] [--seconds S] [--no-fio]\n",
                argv[0]);
            return 2;
        }
    }
    options.dir = bench::whole_dir(named_dir);
    if (options.fio && std::system("command -v fio >/dev/null 2>&1") != 0) {
        std::fprintf(stderr,
                     "timed_operations_bench: fio is not installed; measuring without it\n");
        options.fio = false;
    }
    const std::string file_system = bench::file_system_of(options.dir);
    const std::string work_file = options.dir + "/TIMEDWRK.BEN";
    const std::string mbytes = std::to_string(options.file_size / 1048576);

    // The work file as the TIMED Test has it: opened once, written by the
    // append, then read and written by the other tests.
    const FileHandle handle =
        open_file(work_file.c_str(), open_read_write | open_binary | open_create | open_truncate,
                  Sharing::compatibility);
    if (handle == -1) fail("cannot create " + work_file);
    for (size_t i = 0; i < sizeof test_buffer; ++i) test_buffer[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(minimal_buffer, test_buffer, sizeof minimal_buffer);

    for (const int32_t record_size : {512, 4096, 16384}) {
        if (append_test(handle, options.file_size, record_size) != 0)
            fail("cannot write the work file");
        const int raw = open(work_file.c_str(), O_RDWR);
        if (raw < 0) fail("cannot open " + work_file);
        for (const Test& test : tests) {
            auto program_pass = [&](int fd) {
                const FileHandle h = fd >= 0 ? fd : handle;
                if (test.operation(h, options.file_size, record_size) != 0)
                    fail("a transfer failed");
            };
            auto bare_pass = [&](int fd) {
                minimal_pass(test.pattern, fd >= 0 ? fd : raw, options.file_size, record_size);
            };
            // As many passes as last about the time asked for, from one pass.
            const double one = pass_seconds(options, test, 0, program_pass);
            const int passes = std::clamp(static_cast<int>(std::ceil(options.seconds / one)), 1, 8);
            const double bytes = static_cast<double>(options.file_size) * passes;

            const std::string path =
                "TIMED " + std::string(test.label) + " " + std::to_string(record_size) + " B";
            bench::Comparison minimal{
                path, file_system + " " + mbytes + "M", "MB/s", "minimal", ">=0.95", {}, {}};
            bench::Comparison fio{
                path, file_system + " " + mbytes + "M", "MB/s", "fio psync", ">=1.00", {}, {}};
            // The random tests seek and then transfer, two calls a record, where
            // psync makes one (pread, pwrite). fio's sync engine makes the same
            // two calls as the program, which shows what the second call costs.
            const bool random =
                test.pattern == Pattern::randread || test.pattern == Pattern::randwrite;
            bench::Comparison fio_sync{
                path, file_system + " " + mbytes + "M", "MB/s", "fio sync (lseek+transfer)", "", {},
                {}};
            // The program and the minimal loop take turns pass by pass; fio's
            // runs come before, between or after them, in turn.
            const int turns = options.fio ? (random ? 3 : 2) : 1;
            std::fprintf(stderr, "  %s: %d passes a measurement\n", path.c_str(), passes);
            for (int round = 0; round < options.rounds; ++round) {
                double own = 0, bare = 0, anchor = 0, same_calls = 0;
                for (int turn = 0; turn < turns; ++turn) {
                    switch ((round + turn) % turns) {
                        case 0: {
                            double own_seconds = 0, bare_seconds = 0;
                            for (int n = 0; n < passes; ++n) {
                                if ((n + round) % 2 == 0) {
                                    own_seconds += pass_seconds(options, test, n, program_pass);
                                    bare_seconds += pass_seconds(options, test, n, bare_pass);
                                } else {
                                    bare_seconds += pass_seconds(options, test, n, bare_pass);
                                    own_seconds += pass_seconds(options, test, n, program_pass);
                                }
                            }
                            own = bytes / own_seconds / 1e6;
                            bare = bytes / bare_seconds / 1e6;
                            break;
                        }
                        case 1:
                            anchor =
                                fio_rate(options, test, work_file, record_size, passes, "psync") /
                                1e6;
                            break;
                        case 2:
                            same_calls =
                                fio_rate(options, test, work_file, record_size, passes, "sync") /
                                1e6;
                            break;
                    }
                }
                minimal.add(own, bare);
                if (options.fio) fio.add(own, anchor);
                if (turns == 3) fio_sync.add(own, same_calls);
            }
            minimal.print_row();
            if (options.fio) fio.print_row();
            if (turns == 3) fio_sync.print_row();
        }
        close(raw);
    }
    close_file(handle);
    delete_file(work_file.c_str());
    return 0;
}
