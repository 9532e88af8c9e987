// The data base build and the data base load against minimal programs that
// make the same system calls.
//
//   database_bench [--dir DIR] [--build-levels 5,7] [--load-levels L] [--stations 1,4]
//                  [--rounds N] [--seconds S] [--station-seconds T] [--part build|load|all]
//
// Build: for each depth, every round runs, each in a fresh process of this
// program, the build and a minimal writer that writes the same bytes at the
// same offsets in the same order with the same number of writes (one seek and
// one write each, the files committed and closed in the same order), and the
// minimal writer once more taking every write's bytes from one small buffer,
// in an order turned round from one round to the next.
// Each figure is the best of two runs at least (of more for a small data
// base), and every run starts with the files of the run before deleted and
// the file system's pending writes written, outside its time. The build's
// peak resident memory is taken from its process (getrusage of the waited
// child) in the same round. The files are deleted at the end.
//
// Load: a data base of L levels (default 5, the setup's default depth) is
// loaded by the program's own pass (data_base_pass, its count line going to
// the in-memory console) and by a minimal loop that replays the system calls
// one station makes (seek, then read, write or lock request), recorded from
// the program beforehand. The replay keeps to the same lock protocol: a
// refused lock is asked again after a second, up to ten times, and then the
// rest of that iteration is passed over, as the program does.
//   - One station: in one process, batches of iterations of the two take
//     turns for S seconds a round.
//   - Several stations: as many processes running the program on the one
//     file set and as many running the minimal loop on a copy of it, all at
//     the same time, for T seconds a round; the figure of either side is the
//     iterations per processor second of its stations, which leaves out the
//     one-second waits of refused locks (they decide the iterations of all
//     stations together; see StationsRound). All stations of both sides run
//     on one processor. Each round also tells the iterations per second of
//     work outside the waits and of all stations together, and the waits on
//     either side (standard error).
//
// Figures go to standard output as lines for scripts/bench.sh.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console_io.h"
#include "console/memory_console.h"
#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "database/lock_watch.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

using bench::Clock;
using bench::seconds_since;

struct Options {
    std::string dir;
    std::vector<int> build_levels = {5, 7};
    int load_levels = 5;
    std::vector<int> stations = {1, 4};
    int rounds = 5;
    double seconds = 2.0;
    double station_seconds = 5.0;
    std::string part = "all";  // build, load or all
};

std::string join(const std::string& dir, const char* name) {
    return dir + "/" + name;
}

std::vector<int> int_list(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        values.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
    }
    return values;
}

std::string mbytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, bytes < 1e7 ? "%.1f MB" : "%.0f MB", bytes / 1e6);
    return text;
}

// ---- child processes ------------------------------------------------------

// While it lives, this program and the processes it starts run on one
// processor, the first of those it may use: processes that run at the same
// time and are compared then share the same processor, whatever the rest of
// a shared machine does to the others.
class OneProcessor {
  public:
    OneProcessor() {
        pinned_ = sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
        if (!pinned_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() {
        if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

  private:
    cpu_set_t allowed_;
    bool pinned_ = false;
};

std::string program_path;

// Runs this program again with the arguments; its standard output and the
// peak resident memory of that process.
bench::ChildRun run_child(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {program_path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return bench::run_capturing(command);
}

// The time of the build's last write (the header, written again at the end),
// seen through the transfer hook: only header writes are timed.
Clock::time_point last_header_write;
void note_header_write(TransferKind kind, FileHandle, int32_t offset, int32_t count, int32_t) {
    if (kind == TransferKind::write && offset == 0 && count == index_block_size) {
        last_header_write = Clock::now();
    }
}

// Before every measured run, outside its time: the files of the run before
// are deleted, so that no run pays for freeing their 375 Mbytes of pages and
// blocks, and whatever is waiting to be written to the disk is written, so
// that the disk's write-back of earlier work (the last run's, or the rest of
// the machine's) does not fall into this run, as it did by turns.
void fresh_start() {
    unlink("VEXBENCH.IDX");
    unlink("VEXBENCH.DAT");
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0) {
        syncfs(here);
        close(here);
    }
}

// A child's figures: the best of its runs, to commit and to the last write.
// On a shared machine a run now and then takes a tenth longer for reasons of
// the machine's own (another program's turn on the processor or the disk);
// the better of two runs is the one that shows what the run itself costs.
struct BestRun {
    double total = 1e30, writes = 1e30;
    void add(double run_total, double run_writes) {
        total = std::min(total, run_total);
        writes = std::min(writes, run_writes);
    }
    void print() const { std::printf("%.6f %.6f\n", total, writes); }
};

// Builds `repeats` times in a row; the seconds of the best build.
int child_build(const std::string& dir, int levels, int repeats) {
    if (chdir(dir.c_str()) != 0) return 2;
    MemoryConsole console;
    set_console_device(&console);
    observe_transfers(note_header_write);
    BestRun best;
    int16_t result = 0;
    for (int n = 0; n < repeats && result == 0; ++n) {
        fresh_start();
        console.push_key(key::enter);
        const auto start = Clock::now();
        result = build_data_base(data_base_setup("VEXBENCH.IDX", "VEXBENCH.DAT", levels)).result;
        best.add(seconds_since(start),
                 std::chrono::duration<double>(last_header_write - start).count());
    }
    best.print();
    return result;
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

// The same writes as the build, from the reference files. With `one_buffer`
// every write takes its bytes from one small buffer instead (the files then
// differ from the build's): the same calls without the memory traffic of
// reading 375 Mbytes of prepared bytes, which the build, making each record
// and node as it goes, does not have.
int child_minimal(const std::string& dir, bool one_buffer, int repeats) {
    if (chdir(dir.c_str()) != 0) return 2;
    const std::string index = bench::read_whole_file("REFERENCE.IDX");
    const std::string data = bench::read_whole_file("REFERENCE.DAT");
    if (index.size() < 512) return 3;
    char first_header[index_block_size] = {};
    first_header[16] = 1;  // next_node_offset 256, little-endian
    std::vector<PlannedWrite> plan;
    plan.reserve(index.size() / 256 + data.size() / 148 + 2);
    plan.push_back({0, 0, static_cast<uint16_t>(index_block_size), first_header});
    plan_subtree(index, data, 256, plan);
    plan.push_back({0, 0, static_cast<uint16_t>(index_block_size), index.data()});
    static char block[index_block_size];
    if (one_buffer) {
        std::memcpy(block, index.data() + index_block_size, sizeof block);
        for (PlannedWrite& w : plan) w.bytes = block;
    }

    BestRun best;
    for (int n = 0; n < repeats; ++n) {
        fresh_start();
        const auto start = Clock::now();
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
        best.add(seconds_since(start), writes);
    }
    best.print();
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
        if (ga != gb || ga < 0)
            same = false;
        else if (ga == 0)
            break;
        else
            same = std::memcmp(pa, pb, static_cast<size_t>(ga)) == 0;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

IndexHeader header_of(const std::string& name) {
    IndexBlock block = {};
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd >= 0) {
        if (read(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block))
            std::memset(block, 0, sizeof block);
        close(fd);
    }
    IndexHeader header;
    decode_header(block, header);
    return header;
}

void remove_build_files(const std::string& dir) {
    for (const char* name : {"VEXBENCH.IDX", "VEXBENCH.DAT", "REFERENCE.IDX", "REFERENCE.DAT"}) {
        unlink(join(dir, name).c_str());
    }
}

void bench_build(const Options& options, int levels) {
    const std::string dir = options.dir;
    const std::string depth = std::to_string(levels);
    std::fprintf(stderr, "  data base build, %d levels\n", levels);
    // A first build gives the bytes that the minimal writer replays.
    bench::ChildRun first = run_child({"--child-build", dir, depth, "1"});
    double first_seconds = 0;
    if (first.status != 0 || std::sscanf(first.output.c_str(), "%lf", &first_seconds) != 1) {
        std::fprintf(stderr, "database_bench: the build of %d levels failed\n", levels);
        remove_build_files(dir);
        return;
    }
    copy_file(join(dir, "VEXBENCH.IDX"), join(dir, "REFERENCE.IDX"));
    copy_file(join(dir, "VEXBENCH.DAT"), join(dir, "REFERENCE.DAT"));
    const IndexHeader header = header_of(join(dir, "REFERENCE.IDX"));
    // Every measurement is the best of two runs at least, and of as many as
    // take half a second for a small data base: a single build of a tenth of
    // a second is at the mercy of the machine's moods.
    const std::string repeats =
        std::to_string(std::clamp(static_cast<int>(std::ceil(0.5 / first_seconds)), 2, 20));

    const std::string file_system = bench::file_system_of(dir);
    const std::string files =
        "files " + mbytes(header.next_node_offset) + " + " + mbytes(header.next_data_offset);
    const std::string name = "data base build, " + depth + " levels (" + files + ")";
    bench::Comparison total{
        name + ", to commit", file_system, "s", "minimal writer", ">=0.87", {}, {}, true};
    bench::Comparison writes{
        name + ", writes only", file_system, "s", "minimal writer", ">=0.87", {}, {}, true};
    bench::Comparison plain{name + ", writes only",
                            file_system,
                            "s",
                            "minimal writer, one buffer",
                            ">=0.87",
                            {},
                            {},
                            true};
    std::vector<double> rss;
    // The runs are not bound to a processor: one after another, each is best
    // off where the scheduler finds room (bound to one, a run had to share it
    // with whatever else ran there, and the rounds spread further).
    for (int round = 0; round < options.rounds; ++round) {
        // The three runs in an order that is turned round from one round to
        // the next (build, writer, one buffer; then one buffer, writer,
        // build), so that the build and the writer it is set against are
        // always next to each other, each as often before as behind.
        bench::ChildRun runs[3];
        for (int turn = 0; turn < 3; ++turn) {
            const int which = round % 2 == 0 ? turn : 2 - turn;
            runs[which] = which == 0   ? run_child({"--child-build", dir, depth, repeats})
                          : which == 1 ? run_child({"--child-minimal", dir, "same-bytes", repeats})
                                       : run_child({"--child-minimal", dir, "one-buffer", repeats});
        }
        double bt = 0, bw = 0, mt = 0, mw = 0, pt = 0, pw = 0;
        if (runs[0].status != 0 || runs[1].status != 0 || runs[2].status != 0 ||
            std::sscanf(runs[0].output.c_str(), "%lf %lf", &bt, &bw) != 2 ||
            std::sscanf(runs[1].output.c_str(), "%lf %lf", &mt, &mw) != 2 ||
            std::sscanf(runs[2].output.c_str(), "%lf %lf", &pt, &pw) != 2) {
            std::fprintf(stderr, "database_bench: round %d failed (build %d, minimal %d and %d)\n",
                         round, runs[0].status, runs[1].status, runs[2].status);
            continue;
        }
        std::fprintf(stderr,
                     "    round %d: build %.3f s (writes %.3f s), minimal writer %.3f s (%.3f s), "
                     "one buffer %.3f s (%.3f s)\n",
                     round + 1, bt, bw, mt, mw, pt, pw);
        total.add(bt, mt);
        writes.add(bw, mw);
        plain.add(bw, pw);
        rss.push_back(static_cast<double>(runs[0].max_rss_kb));
    }
    // The minimal writer must really have written what the build writes.
    run_child({"--child-minimal", dir, "same-bytes", "1"});
    if (!same_file(join(dir, "VEXBENCH.IDX"), join(dir, "REFERENCE.IDX")) ||
        !same_file(join(dir, "VEXBENCH.DAT"), join(dir, "REFERENCE.DAT"))) {
        std::fprintf(stderr,
                     "database_bench: the minimal writer's files differ from the build's\n");
        total.path += " [minimal writer's bytes DIFFER]";
    }
    total.print_row();
    writes.print_row();
    plain.print_row();
    bench::print_figure(
        "data base build, " + depth + " levels: peak resident memory (" + files + ")", file_system,
        "KB", bench::highest(rss), "<8192");
    remove_build_files(dir);
}

// ---- the load -------------------------------------------------------------

// A station's keyboard: ESC once the time is up. The pass asks once an
// iteration, so the asks count the iterations.
class DeadlineConsole : public MemoryConsole {
  public:
    explicit DeadlineConsole(Clock::time_point deadline) : deadline_(deadline) {}
    bool key_waiting() override {
        ++asks_;
        return Clock::now() >= deadline_;
    }
    int get_key() override { return key::escape; }
    long iterations() const { return asks_ - 1; }

  private:
    Clock::time_point deadline_;
    long asks_ = 0;
};

struct Replayed {
    TransferKind kind;
    int file;  // 0 index, 1 data
    int32_t offset;
    int32_t count;
};

// One station's calls, iteration by iteration.
std::vector<Replayed> replay_calls;
std::vector<size_t> iteration_ends;
FileHandle traced_index = -1;

void trace_transfer(TransferKind kind, FileHandle file, int32_t offset, int32_t count, int32_t) {
    replay_calls.push_back({kind, file == traced_index ? 0 : 1, offset, count});
}

const char* const load_index = "LOAD.IDX";
const char* const load_data = "LOAD.DAT";
// A copy of the load's files for the replay's stations, which run at the
// same time as the program's on a file set of their own.
const char* const replay_index = "REPLAY.IDX";
const char* const replay_data = "REPLAY.DAT";

struct Station {
    FileHandle index = -1, data = -1;
    void open_files() {
        index = open_file(load_index, open_read_write | open_binary, Sharing::deny_none);
        data = open_file(load_data, open_read_write | open_binary, Sharing::deny_none);
        if (index < 0 || data < 0) {
            std::fprintf(stderr, "database_bench: cannot open the load's files\n");
            std::exit(1);
        }
    }
    void close_files() const {
        close_file(index);
        close_file(data);
    }
};

// The minimal loop: the recorded calls with nothing around them. Every write
// puts back the bytes that the station read there just before (the header its
// own copy), so the files stay a valid data base.
class Replay {
  public:
    void open(const char* index = load_index, const char* data = load_data) {
        fds_[0] = ::open(index, O_RDWR | O_CLOEXEC);
        fds_[1] = ::open(data, O_RDWR | O_CLOEXEC);
        if (fds_[0] < 0 || fds_[1] < 0) std::exit(1);
    }
    void close() const {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    long waits() const { return waits_; }
    double slept() const { return slept_; }  // seconds, in those waits

    // Runs `count` iterations, going round the recording.
    void iterations(long count) {
        for (long n = 0; n < count; ++n) {
            const size_t end = iteration_ends[next_];
            for (; call_ < end; ++call_) {
                if (!replay(replay_calls[call_])) {
                    call_ = end;  // a lock refused for good ends the iteration
                    break;
                }
            }
            if (++next_ == iteration_ends.size()) next_ = 0, call_ = 0;
        }
    }

  private:
    bool replay(const Replayed& r) {
        const int fd = fds_[r.file];
        lseek(fd, r.offset, SEEK_SET);
        const bool whole_header = r.file == 0 && r.offset == 0;
        uint8_t* bytes = whole_header ? header_ : buffer_;
        switch (r.kind) {
            case TransferKind::read:
                if (read(fd, bytes, static_cast<size_t>(r.count)) < 0) std::exit(3);
                return true;
            case TransferKind::write:
                if (write(fd, bytes, static_cast<size_t>(r.count)) < 0) std::exit(3);
                return true;
            case TransferKind::lock:
                for (int retry = 0;; ++retry) {
                    if (range(fd, F_WRLCK, r.count) == 0) return true;
                    if (errno != EAGAIN && errno != EACCES) std::exit(3);
                    if (retry == 10) return false;
                    // The lock is asked for again at the same position.
                    const timespec second{1, 0};
                    ++waits_;
                    const auto start = Clock::now();
                    nanosleep(&second, nullptr);
                    slept_ += seconds_since(start);
                }
            case TransferKind::unlock:
                range(fd, F_UNLCK, r.count);
                return true;
        }
        return true;
    }

    static int range(int fd, short type, int32_t length) {
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_CUR;
        lock.l_len = length;
        return fcntl(fd, F_OFD_SETLK, &lock);
    }

    int fds_[2] = {-1, -1};
    long waits_ = 0;
    double slept_ = 0;
    uint8_t buffer_[index_block_size] = {};
    uint8_t header_[index_block_size] = {};
    size_t next_ = 0, call_ = 0;
};

// Records one station's calls from the program itself: one iteration a pass.
void record_station(long iterations) {
    MemoryConsole console;
    set_console_device(&console);
    Station station;
    station.open_files();
    traced_index = station.index;
    seed_random(171);
    replay_calls.reserve(static_cast<size_t>(iterations) * 16);
    observe_transfers(trace_transfer);
    for (long i = 0; i < iterations; ++i) {
        console.push_key_after_polls(1, key::escape);
        data_base_pass(station.index, station.data);
        iteration_ends.push_back(replay_calls.size());
    }
    observe_transfers(nullptr);
    station.close_files();
    set_console_device(nullptr);
}

// One station in this process: program and minimal loop in turns.
bench::Comparison one_station(const Options& options, const std::string& file_system,
                              const std::string& label) {
    bench::Comparison c{
        label + ", 1 station", file_system, "iterations/s", "minimal", ">=0.95", {}, {}};
    MemoryConsole console;
    set_console_device(&console);
    Station station;
    station.open_files();
    Replay replay;
    replay.open();
    seed_random(171);
    // The program's side keeps its beacon up and tends its lock watch, as
    // the load does, so that what the watch costs is in the figure.
    ActionOutcome outcome;
    LockWatch watch(load_index, load_data, outcome);
    watch.begin();
    const long batch = 200;
    for (int round = 0; round < options.rounds; ++round) {
        double own_seconds = 0, bare_seconds = 0;
        long own_iterations = 0, bare_iterations = 0;
        const auto start = Clock::now();
        for (int turn = round; seconds_since(start) < options.seconds; ++turn) {
            for (int k = 0; k < 2; ++k) {
                const auto t = Clock::now();
                if ((turn + k) % 2 == 0) {
                    console.push_key_after_polls(batch, key::escape);
                    data_base_pass(station.index, station.data, &watch, outcome);
                    own_seconds += seconds_since(t);
                    own_iterations += batch;
                } else {
                    replay.iterations(batch);
                    bare_seconds += seconds_since(t);
                    bare_iterations += batch;
                }
            }
        }
        c.add(static_cast<double>(own_iterations) / own_seconds,
              static_cast<double>(bare_iterations) / bare_seconds);
    }
    watch.end();
    replay.close();
    station.close_files();
    set_console_device(nullptr);
    return c;
}

// The system clock, counting the waits of refused locks and the time they
// take: with several stations those waits, a second each, decide most of a
// round (see StationsRound), so they are taken out of the figure and each
// round says how many there were on either side.
class CountingClock : public ::Clock {
  public:
    int32_t now() override { return system_clock().now(); }
    TimeOfDay time_of_day() override { return system_clock().time_of_day(); }
    void sleep_hundredths(int hundredths) override {
        ++waits;
        // bench::Clock: inside this class Clock names the program's clock.
        const auto start = bench::Clock::now();
        system_clock().sleep_hundredths(hundredths);
        slept += seconds_since(start);
    }
    long waits = 0;
    double slept = 0;
};

// One station process of a multi-station round: iterations, seconds, lock
// waits and the seconds slept in them, through the pipe.
[[noreturn]] void station_process(double seconds, bool minimal, int report_fd) {
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long iterations = 0;
    long waits = 0;
    double slept = 0;
    if (!minimal) {
        DeadlineConsole console(deadline);
        set_console_device(&console);
        CountingClock clock;
        set_clock(&clock);
        seed_random(171);
        Station station;
        station.open_files();
        // Every station's beacon up and its watch tended, as in the load.
        ActionOutcome outcome;
        LockWatch watch(load_index, load_data, outcome);
        watch.begin();
        data_base_pass(station.index, station.data, &watch, outcome);
        watch.end();
        iterations = console.iterations();
        station.close_files();
        waits = clock.waits;
        slept = clock.slept;
    } else {
        Replay replay;
        replay.open(replay_index, replay_data);
        while (Clock::now() < deadline) {
            replay.iterations(1);
            ++iterations;
        }
        replay.close();
        waits = replay.waits();
        slept = replay.slept();
    }
    const double elapsed = seconds_since(start);
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%ld %.6f %ld %.6f\n", iterations, elapsed, waits, slept);
    if (write(report_fd, line, static_cast<size_t>(length)) != length) _exit(4);
    _exit(0);
}

// One side of a round of several stations. Every station draws the same
// sequence (seed 171), so their index updates meet: all but one are refused
// the header lock and wait a whole second before they ask again, and a
// station that has just come back meets the others within milliseconds. So
// nearly always all stations but one are waiting, whichever side runs, and
// the iterations of all stations together are those of about one station,
// decided by how the waits fell in the round. The figure that judges the
// program is therefore its iterations per second of processor time, all
// stations together: the waits take none. Both sides run at the same time on
// one processor (see bench_load), so that each is slowed by the other and by
// the rest of the machine alike; spread over several processors the two
// sides' working stations land on processors of different speed (a shared
// machine's), and the rounds' ratios spread by 10 % either way.
struct StationsRound {
    double work_rate = 0;   // iterations per second of work outside the waits
    double cpu_rate = 0;    // iterations per second of processor time
    double total_rate = 0;  // iterations per second of all stations together
    long waits = 0;         // lock waits of 1 s, all stations
    double work_seconds = 0;
    double cpu_seconds = 0;
};

struct StationProcess {
    pid_t pid = -1;
    int report_fd = -1;
};

StationProcess start_station(double seconds, bool minimal) {
    int report[2];
    if (pipe(report) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        station_process(seconds, minimal, report[1]);
    }
    close(report[1]);
    return {pid, report[0]};
}

void add_report(StationProcess station, StationsRound& side, long& iterations) {
    char line[128] = {};
    const ssize_t got = read(station.report_fd, line, sizeof line - 1);
    close(station.report_fd);
    rusage usage{};
    int status = 0;
    if (wait4(station.pid, &status, 0, &usage) == station.pid) {
        side.cpu_seconds +=
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    long done = 0, waits = 0;
    double elapsed = 0, slept = 0;
    if (got > 0 && std::sscanf(line, "%ld %lf %ld %lf", &done, &elapsed, &waits, &slept) == 4 &&
        elapsed > 0) {
        side.total_rate += static_cast<double>(done) / elapsed;
        side.waits += waits;
        side.work_seconds += std::max(0.0, elapsed - slept);
        iterations += done;
    }
}

// A round: the program's stations on the load's files and the replay's
// stations on a copy of them, both at the same time, so that whatever else
// the machine does in those seconds falls on both sides alike.
void stations_round(int stations, double seconds, StationsRound& own, StationsRound& bare) {
    std::vector<StationProcess> own_stations, bare_stations;
    for (int s = 0; s < stations; ++s) {
        own_stations.push_back(start_station(seconds, false));
        bare_stations.push_back(start_station(seconds, true));
    }
    long own_iterations = 0, bare_iterations = 0;
    for (const StationProcess& station : own_stations) add_report(station, own, own_iterations);
    for (const StationProcess& station : bare_stations) add_report(station, bare, bare_iterations);
    if (own.work_seconds > 0)
        own.work_rate = static_cast<double>(own_iterations) / own.work_seconds;
    if (bare.work_seconds > 0)
        bare.work_rate = static_cast<double>(bare_iterations) / bare.work_seconds;
    if (own.cpu_seconds > 0) own.cpu_rate = static_cast<double>(own_iterations) / own.cpu_seconds;
    if (bare.cpu_seconds > 0)
        bare.cpu_rate = static_cast<double>(bare_iterations) / bare.cpu_seconds;
}

void bench_load(const Options& options) {
    const std::string dir = options.dir;
    std::fprintf(stderr, "  data base load, %d levels\n", options.load_levels);
    bench::ChildRun built =
        run_child({"--child-build", dir, std::to_string(options.load_levels), "1"});
    if (built.status != 0) {
        std::fprintf(stderr, "database_bench: the build for the load failed\n");
        return;
    }
    rename(join(dir, "VEXBENCH.IDX").c_str(), join(dir, load_index).c_str());
    rename(join(dir, "VEXBENCH.DAT").c_str(), join(dir, load_data).c_str());
    copy_file(join(dir, load_index), join(dir, replay_index));
    copy_file(join(dir, load_data), join(dir, replay_data));
    if (chdir(dir.c_str()) != 0) return;
    const std::string file_system = bench::file_system_of(dir);
    const std::string label =
        "data base load iteration, " + std::to_string(options.load_levels) + " levels";

    record_station(50000);
    for (const int stations : options.stations) {
        if (stations <= 1) {
            one_station(options, file_system, label).print_row();
            continue;
        }
        // The stations of both sides share one processor.
        const OneProcessor one;
        const std::string path = label + ", " + std::to_string(stations) +
                                 " stations on one file set, per processor second";
        bench::Comparison c{path, file_system, "iterations/s", "minimal", ">=0.90", {}, {}};
        for (int round = 0; round < options.rounds; ++round) {
            StationsRound own, bare;
            stations_round(stations, options.station_seconds, own, bare);
            std::fprintf(
                stderr,
                "    %d stations, round %d: %.0f against %.0f iterations per second of work "
                "(%.2f against %.2f s of work); %.0f against %.0f per processor second; "
                "all stations %.0f against %.0f iterations/s; "
                "lock waits of 1 s: %ld against %ld\n",
                stations, round + 1, own.work_rate, bare.work_rate, own.work_seconds,
                bare.work_seconds, own.cpu_rate, bare.cpu_rate, own.total_rate, bare.total_rate,
                own.waits, bare.waits);
            c.add(own.cpu_rate, bare.cpu_rate);
        }
        c.print_row();
    }
    unlink(load_index);
    unlink(load_data);
    unlink(replay_index);
    unlink(replay_data);
}

}  // namespace

int main(int argc, char** argv) {
    program_path = bench::own_executable();
    if (program_path.empty()) program_path = argv[0];

    // --child-build DIR LEVELS REPEATS, --child-minimal DIR same-bytes|one-buffer REPEATS
    if (argc >= 5 && std::strcmp(argv[1], "--child-build") == 0) {
        return child_build(argv[2], std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
    }
    if (argc >= 5 && std::strcmp(argv[1], "--child-minimal") == 0) {
        return child_minimal(argv[2], std::strcmp(argv[3], "one-buffer") == 0,
                             std::max(1, std::atoi(argv[4])));
    }

    Options options;
    std::string named_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--dir") {
            named_dir = value;
        } else if (name == "--build-levels") {
            options.build_levels = int_list(value);
        } else if (name == "--load-levels") {
            options.load_levels = std::atoi(value);
        } else if (name == "--stations") {
            options.stations = int_list(value);
        } else if (name == "--rounds") {
            options.rounds = std::max(1, std::atoi(value));
        } else if (name == "--seconds") {
            options.seconds = std::atof(value);
        } else if (name == "--station-seconds") {
            options.station_seconds = std::atof(value);
        } else if (name == "--part") {
            options.part = value;
        } else {
            std::fprintf(stderr, "database_bench: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    // A directory of its own inside the one named, removed at the end.
    std::string pattern = bench::whole_dir(named_dir) + "/vexbench-db-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("database_bench: mkdtemp");
        return 1;
    }
    options.dir = buffer.data();
    if (options.part != "load") {
        for (const int levels : options.build_levels) bench_build(options, levels);
    }
    if (options.part != "build") bench_load(options);
    remove_build_files(options.dir);
    // The builds' precise records too.
    for (const char* name : {load_index, load_data, replay_index, replay_data, "VEXBENCH.JSONL"}) {
        unlink(join(options.dir, name).c_str());
    }
    rmdir(options.dir.c_str());
    return 0;
}
