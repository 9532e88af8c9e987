// The data base build and the data base load against minimal programs that
// make the same system calls.
//
//   database_bench [--dir DIR] [--levels L] [--rounds N] [--seconds S] [--load-levels L]
//                  [--part build|load|all]
//
// Build: every round runs, each in a fresh process of this program, the
// build of L levels (default 7) and a minimal writer that writes the same
// bytes at the same offsets in the same order with the same number of
// writes (one seek and one write each, the files committed and closed in the
// same order), in alternating order. The build's peak resident memory is
// taken from its process (getrusage of the waited child) in the same round,
// next to that of a process that only starts up and returns.
//
// Load: a data base of the default depth is loaded by 1, 2, 4 and 8 station
// processes at once for S seconds per round (lock retries wait as on a real
// station), against a minimal loop in as many processes that replays one
// station's system calls (seek and read, write or lock request) as fast as
// it can, never waiting for a lock.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "platform/console_device.h"
#include "platform/memory_console.h"
#include "platform/random.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double seconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Options {
    std::string dir;
    int levels = 7;
    int load_levels = 5;
    int rounds = 5;
    double seconds = 2.0;
    std::string part = "all";  // build, load or all
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string join(const std::string& dir, const char* name) { return dir + "/" + name; }

// ---- child processes ------------------------------------------------------

std::string program_path;

struct ChildResult {
    std::string output;
    long max_rss_kb = 0;
    int status = -1;
};

// Runs this program again with the arguments; its standard output and the
// peak resident memory of that process.
ChildResult run_child(const std::vector<std::string>& arguments) {
    int out[2];
    ChildResult result;
    if (pipe(out) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program_path.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program_path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    result.max_rss_kb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The time of the build's last write (the header, written again at the end),
// seen through the transfer hook: only header writes are timed.
SteadyClock::time_point last_header_write;
void note_header_write(TransferKind kind, FileHandle, int32_t offset, int32_t count, int32_t) {
    if (kind == TransferKind::write && offset == 0 && count == index_block_size) {
        last_header_write = SteadyClock::now();
    }
}

int child_build(const std::string& dir, int levels) {
    if (chdir(dir.c_str()) != 0) return 2;
    MemoryConsole console;
    set_console_device(&console);
    console.push_key(key::enter);
    observe_transfers(note_header_write);
    const auto start = SteadyClock::now();
    const int16_t result = build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", static_cast<int16_t>(levels));
    const double total = seconds_since(start);
    const double writes = std::chrono::duration<double>(last_header_write - start).count();
    std::printf("%.6f %.6f\n", total, writes);
    return result;
}

int child_idle() {
    MemoryConsole console;
    set_console_device(&console);
    std::printf("0 0\n");
    return 0;
}

std::string slurp(const std::string& name) {
    std::string bytes;
    const int fd = open(name.c_str(), O_RDONLY);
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

struct PlannedWrite {
    int file;  // 0 index, 1 data
    int32_t offset;
    uint16_t count;
    const char* bytes;
};

// The build's write sequence, read off a built pair of files: each node's
// subtrees and records in tree order, then the node itself.
void plan_subtree(const std::string& index, const std::string& data, int32_t offset,
                  std::vector<PlannedWrite>& plan) {
    IndexBlock block;
    std::memcpy(block, index.data() + offset, sizeof block);
    IndexNode node;
    decode_node(block, node);
    for (int i = 0; i <= node.key_count; ++i) {
        const int32_t child = child_pointer(node, i);
        if (child != 0) plan_subtree(index, data, child, plan);
        if (i == node.key_count) break;
        const int32_t at = node.entries[i].data_offset;
        plan.push_back({1, at, static_cast<uint16_t>(data_record_size), data.data() + at});
    }
    plan.push_back({0, offset, static_cast<uint16_t>(index_block_size), index.data() + offset});
}

int child_minimal(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) return 2;
    const std::string index = slurp("REFERENCE.IDX");
    const std::string data = slurp("REFERENCE.DAT");
    if (index.size() < 512) return 3;
    char first_header[index_block_size] = {};
    first_header[16] = 1;  // next_node_offset 256, little-endian
    std::vector<PlannedWrite> plan;
    plan.reserve(index.size() / 256 + data.size() / 148 + 2);
    plan.push_back({0, 0, static_cast<uint16_t>(index_block_size), first_header});
    plan_subtree(index, data, 256, plan);
    plan.push_back({0, 0, static_cast<uint16_t>(index_block_size), index.data()});

    const auto start = SteadyClock::now();
    const int mode = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    const int data_fd = open("VEXBENCH.DAT", mode, 0666);
    const int index_fd = open("VEXBENCH.IDX", mode, 0666);
    const int fds[2] = {index_fd, data_fd};
    for (const PlannedWrite& w : plan) {
        lseek(fds[w.file], w.offset, SEEK_SET);
        if (write(fds[w.file], w.bytes, w.count) != w.count) return 4;
    }
    const double writes = seconds_since(start);
    fsync(index_fd);
    close(index_fd);
    fsync(data_fd);
    close(data_fd);
    std::printf("%.6f %.6f\n", seconds_since(start), writes);
    return 0;
}

// ---- the build ------------------------------------------------------------

bool copy_file(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool copied = in >= 0 && out >= 0;
    static char piece[1 << 16];
    while (copied) {
        const ssize_t got = read(in, piece, sizeof piece);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = write(out, piece, static_cast<size_t>(got)) == got;
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return copied;
}

// Compared a piece at a time: this process stays small, because a child
// forked from it starts with its resident memory counted.
bool same_file(const std::string& a, const std::string& b) {
    const int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
    bool same = fa >= 0 && fb >= 0;
    static char pa[1 << 16], pb[1 << 16];
    while (same) {
        const ssize_t ga = read(fa, pa, sizeof pa), gb = read(fb, pb, sizeof pb);
        if (ga != gb || ga < 0) same = false;
        else if (ga == 0) break;
        else same = std::memcmp(pa, pb, static_cast<size_t>(ga)) == 0;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

IndexHeader header_of(const std::string& name) {
    IndexBlock block = {};
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd >= 0) {
        if (read(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) std::memset(block, 0, sizeof block);
        close(fd);
    }
    IndexHeader header;
    decode_header(block, header);
    return header;
}

void bench_build(const Options& options) {
    const std::string dir = options.dir;
    const std::string levels = std::to_string(options.levels);
    // A first build gives the bytes that the minimal writer replays.
    ChildResult first = run_child({"--child-build", dir, levels});
    if (first.status != 0) {
        std::fprintf(stderr, "build failed\n");
        return;
    }
    copy_file(join(dir, "VEXBENCH.IDX"), join(dir, "REFERENCE.IDX"));
    copy_file(join(dir, "VEXBENCH.DAT"), join(dir, "REFERENCE.DAT"));
    const IndexHeader header = header_of(join(dir, "REFERENCE.IDX"));

    std::vector<double> build_total, build_writes, minimal_total, minimal_writes, total_ratio, writes_ratio,
        rss, idle_rss;
    for (int round = 0; round < options.rounds; ++round) {
        ChildResult build, minimal;
        if (round % 2 == 0) {
            build = run_child({"--child-build", dir, levels});
            minimal = run_child({"--child-minimal", dir});
        } else {
            minimal = run_child({"--child-minimal", dir});
            build = run_child({"--child-build", dir, levels});
        }
        const ChildResult idle = run_child({"--child-idle"});
        double bt = 0, bw = 0, mt = 0, mw = 0;
        if (build.status != 0 || minimal.status != 0 ||
            std::sscanf(build.output.c_str(), "%lf %lf", &bt, &bw) != 2 ||
            std::sscanf(minimal.output.c_str(), "%lf %lf", &mt, &mw) != 2) {
            std::fprintf(stderr, "round %d failed (build %d, minimal %d)\n", round, build.status, minimal.status);
            continue;
        }
        build_total.push_back(bt);
        build_writes.push_back(bw);
        minimal_total.push_back(mt);
        minimal_writes.push_back(mw);
        total_ratio.push_back(bt / mt);
        writes_ratio.push_back(bw / mw);
        rss.push_back(static_cast<double>(build.max_rss_kb));
        idle_rss.push_back(static_cast<double>(idle.max_rss_kb));
    }
    // The minimal writer must really have written what the build writes.
    run_child({"--child-minimal", dir});
    const bool identical = same_file(join(dir, "VEXBENCH.IDX"), join(dir, "REFERENCE.IDX")) &&
                           same_file(join(dir, "VEXBENCH.DAT"), join(dir, "REFERENCE.DAT"));

    std::printf("\nData base build, %d levels: %ld nodes, %ld records, files of %ld and %ld bytes, %ld writes\n",
                options.levels, static_cast<long>(header.node_count), static_cast<long>(header.record_count),
                static_cast<long>(header.next_node_offset), static_cast<long>(header.next_data_offset),
                static_cast<long>(header.node_count) + header.record_count + 2);
    std::printf("(%zu rounds; minimal writer's files %s the build's)\n", build_total.size(),
                identical ? "identical to" : "DIFFERENT FROM");
    std::printf("%-40s %10s %10s %10s\n", "", "median", "min", "max");
    auto row = [](const char* label, const std::vector<double>& v, int decimals) {
        std::printf("%-40s %10.*f %10.*f %10.*f\n", label, decimals, median(v), decimals, smallest(v), decimals,
                    largest(v));
    };
    row("build, open to commit and close (s)", build_total, 3);
    row("minimal writer, the same (s)", minimal_total, 3);
    row("  ratio build / minimal", total_ratio, 3);
    row("build, open to last write (s)", build_writes, 3);
    row("minimal writer, the same (s)", minimal_writes, 3);
    row("  ratio build / minimal", writes_ratio, 3);
    row("build peak resident memory (KB)", rss, 0);
    row("idle process peak resident memory (KB)", idle_rss, 0);
    unlink(join(dir, "REFERENCE.IDX").c_str());
    unlink(join(dir, "REFERENCE.DAT").c_str());
}

// ---- the load -------------------------------------------------------------

// A station's keyboard that presses ESC once the run's time is up.
class DeadlineConsole : public MemoryConsole {
public:
    explicit DeadlineConsole(SteadyClock::time_point deadline) : deadline_(deadline) {}
    bool key_waiting() override { return SteadyClock::now() >= deadline_; }
    int get_key() override { return key::escape; }

private:
    SteadyClock::time_point deadline_;
};

struct Replayed {
    TransferKind kind;
    int file;
    int32_t offset;
    int32_t count;
};
std::vector<Replayed> replay_calls;
std::vector<size_t> replay_iteration_ends;
FileHandle traced_index = -1;

void trace_transfer(TransferKind kind, FileHandle file, int32_t offset, int32_t count, int32_t) {
    replay_calls.push_back({kind, file == traced_index ? 0 : 1, offset, count});
}

long totals_on(const MemoryConsole& console) {
    long total = 0;
    std::sscanf(console.trimmed_from(10, 10).c_str(), "%ld", &total);
    return total + 1;  // the line shows the counts before the last iteration
}

// One station process: iterations done and seconds taken, through the pipe.
void station_process(const std::string& dir, double seconds, bool minimal, int report_fd) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    long iterations = 0;
    if (!minimal) {
        DeadlineConsole console(deadline);
        set_console_device(&console);
        seed_random(171);
        const FileHandle index_file = open_file("LOAD.IDX", open_read_write | open_binary, Sharing::deny_none);
        const FileHandle data_file = open_file("LOAD.DAT", open_read_write | open_binary, Sharing::deny_none);
        data_base_pass(index_file, data_file);
        iterations = totals_on(console);
        close_file(index_file);
        close_file(data_file);
    } else {
        const int fds[2] = {open("LOAD.IDX", O_RDWR), open("LOAD.DAT", O_RDWR)};
        // Every write puts back the bytes that the station read there just
        // before (the header its own buffer), so the files stay as built.
        uint8_t buffer[index_block_size];
        uint8_t header[index_block_size];
        size_t call = 0, next_end = 0;
        while (SteadyClock::now() < deadline) {
            const size_t end = replay_iteration_ends[next_end];
            for (; call < end; ++call) {
                const Replayed& r = replay_calls[call];
                lseek(fds[r.file], r.offset, SEEK_SET);
                switch (r.kind) {
                case TransferKind::read: {
                    const bool whole_header = r.file == 0 && r.offset == 0;
                    if (read(fds[r.file], whole_header ? header : buffer, static_cast<size_t>(r.count)) < 0) {
                        _exit(3);
                    }
                    break;
                }
                case TransferKind::write: {
                    const bool whole_header = r.file == 0 && r.offset == 0;
                    if (write(fds[r.file], whole_header ? header : buffer, static_cast<size_t>(r.count)) < 0) {
                        _exit(3);
                    }
                    break;
                }
                case TransferKind::lock:
                case TransferKind::unlock: {
                    struct flock range = {};
                    range.l_type = r.kind == TransferKind::lock ? F_WRLCK : F_UNLCK;
                    range.l_whence = SEEK_CUR;
                    range.l_len = r.count;
                    fcntl(fds[r.file], F_OFD_SETLK, &range);
                    break;
                }
                }
            }
            ++iterations;
            if (++next_end == replay_iteration_ends.size()) {
                next_end = 0;
                call = 0;
            }
        }
        close(fds[0]);
        close(fds[1]);
    }
    const double elapsed = seconds_since(start);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%ld %.6f\n", iterations, elapsed);
    if (write(report_fd, line, static_cast<size_t>(length)) != length) _exit(4);
    _exit(0);
}

// Iterations per second of all stations together, for one round.
double load_round(const std::string& dir, int stations, double seconds, bool minimal) {
    std::vector<pid_t> pids;
    std::vector<int> reports;
    for (int s = 0; s < stations; ++s) {
        int report[2];
        if (pipe(report) != 0) return 0;
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            station_process(dir, seconds, minimal, report[1]);
        }
        close(report[1]);
        pids.push_back(pid);
        reports.push_back(report[0]);
    }
    double rate = 0;
    for (size_t s = 0; s < pids.size(); ++s) {
        char line[64] = {};
        const ssize_t got = read(reports[s], line, sizeof line - 1);
        close(reports[s]);
        waitpid(pids[s], nullptr, 0);
        long iterations = 0;
        double elapsed = 0;
        if (got > 0 && std::sscanf(line, "%ld %lf", &iterations, &elapsed) == 2 && elapsed > 0) {
            rate += static_cast<double>(iterations) / elapsed;
        }
    }
    return rate;
}

void bench_load(const Options& options) {
    const std::string dir = options.dir;
    ChildResult built = run_child({"--child-build", dir, std::to_string(options.load_levels)});
    if (built.status != 0) return;
    rename(join(dir, "VEXBENCH.IDX").c_str(), join(dir, "LOAD.IDX").c_str());
    rename(join(dir, "VEXBENCH.DAT").c_str(), join(dir, "LOAD.DAT").c_str());

    // One station's calls, iteration by iteration, for the minimal loop.
    {
        MemoryConsole console;
        set_console_device(&console);
        if (chdir(dir.c_str()) != 0) return;
        const FileHandle index_file = open_file("LOAD.IDX", open_read_write | open_binary, Sharing::deny_none);
        const FileHandle data_file = open_file("LOAD.DAT", open_read_write | open_binary, Sharing::deny_none);
        traced_index = index_file;
        seed_random(171);
        replay_calls.reserve(4000000);
        observe_transfers(trace_transfer);
        for (int i = 0; i < 200000; ++i) {
            console.push_key_after_polls(1, key::escape);  // one iteration per pass
            data_base_pass(index_file, data_file);
            replay_iteration_ends.push_back(replay_calls.size());
        }
        observe_transfers(nullptr);
        close_file(index_file);
        close_file(data_file);
        set_console_device(nullptr);
    }

    std::printf("\nData base load, %d levels, %.1f s per round, %d rounds (iterations per second, all stations)\n",
                options.load_levels, options.seconds, options.rounds);
    std::printf("%-9s %12s %12s %12s %14s %12s %10s\n", "stations", "load median", "min", "max",
                "per station", "minimal loop", "ratio");
    for (int stations : {1, 2, 4, 8}) {
        std::vector<double> own, bare;
        for (int round = 0; round < options.rounds; ++round) {
            if (round % 2 == 0) {
                own.push_back(load_round(dir, stations, options.seconds, false));
                bare.push_back(load_round(dir, stations, options.seconds, true));
            } else {
                bare.push_back(load_round(dir, stations, options.seconds, true));
                own.push_back(load_round(dir, stations, options.seconds, false));
            }
        }
        std::printf("%-9d %12.0f %12.0f %12.0f %14.0f %12.0f %10.3f\n", stations, median(own), smallest(own),
                    largest(own), median(own) / stations, median(bare), median(own) / median(bare));
        std::fflush(stdout);
    }
    unlink(join(dir, "LOAD.IDX").c_str());
    unlink(join(dir, "LOAD.DAT").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    program_path = length > 0 ? std::string(self, static_cast<size_t>(length)) : argv[0];

    if (argc >= 4 && std::strcmp(argv[1], "--child-build") == 0) return child_build(argv[2], std::atoi(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "--child-minimal") == 0) return child_minimal(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--child-idle") == 0) return child_idle();

    Options options;
    bool own_dir = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--dir") {
            options.dir = argv[i + 1];
            own_dir = false;
        } else if (name == "--levels") {
            options.levels = std::atoi(argv[i + 1]);
        } else if (name == "--load-levels") {
            options.load_levels = std::atoi(argv[i + 1]);
        } else if (name == "--rounds") {
            options.rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (name == "--seconds") {
            options.seconds = std::atof(argv[i + 1]);
        } else if (name == "--part") {
            options.part = argv[i + 1];
        }
    }
    if (own_dir) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexbench-db-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        options.dir = buffer.data();
    }
    if (options.part != "load") bench_build(options);
    if (options.part != "build") bench_load(options);
    if (own_dir) {
        unlink(join(options.dir, "VEXBENCH.IDX").c_str());
        unlink(join(options.dir, "VEXBENCH.DAT").c_str());
        rmdir(options.dir.c_str());
    }
    return 0;
}
