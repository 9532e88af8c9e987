/*
 * Times small reads of a station's own files against operations that the server has to answer, and
 * turns the figures into text and back. measure_reads runs four steps on two descriptors: name
 * look-ups, a written file with record and single-byte reads, a sequential read back, and commits.
 * The look-ups must come before the commits, since the commit step can only lower the round trip
 * that the look-ups stored. A step that fails ends the run with false. answered_on_station judges
 * a read time against a round trip.
 */
#include "helpers/check/read_timing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/own_files.h"
#include "platform/whole_writes.h"

namespace {

// As the loads have them: load 2's blocks and records, the TIMED Test's
// records of the rig's setup.
constexpr size_t block_size = 10240;
constexpr int blocks = 20;
constexpr size_t record_size = 1025;
constexpr size_t timed_record_size = 512;
constexpr int timed_records = 128;
constexpr int look_ups = 16;
constexpr int commits = 16;
constexpr int record_reads = 64;
constexpr int byte_reads = 32;

// Takes its own copy because nth_element reorders it. An even count gives the upper of the two
// middle values: of 16 times it is index 8, the ninth smallest.
int64_t median(std::vector<int64_t> times) {
    if (times.empty()) return 0;
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2),
                     times.end());
    return times[times.size() / 2];
}

// One read, timed; -1 when it did not give the bytes asked for.
int64_t timed_pread(int file, char* buffer, size_t count, off_t offset) {
    const int64_t start = monotonic_ns();
    const ssize_t got = pread(file, buffer, count, offset);
    const int64_t spent = monotonic_ns() - start;
    // A short read counts as a failure just as an error does, since its time would stand for fewer
    // bytes than the others.
    return got == static_cast<ssize_t>(count) ? spent : -1;
}

bool round_trip(const std::string& absent_prefix, ReadFigures& figures) {
    std::vector<int64_t> times;
    for (int i = 0; i < look_ups; ++i) {
        // A new name each round, because a client may remember that a name is absent and answer a
        // second look-up of it by itself.
        const std::string name = absent_prefix + random_part();
        struct stat info;
        const int64_t start = monotonic_ns();
        const bool there = lstat(name.c_str(), &info) == 0;
        times.push_back(monotonic_ns() - start);
        if (there) {
            // The lstat succeeded and so set no errno; the caller needs one to report.
            errno = EEXIST;
            return false;
        }
    }
    figures.round_trip_ns = median(times);
    return true;
}

// A byte written and committed to the server's storage, the quicker one
// stands for the round trip.
bool commit_round_trip(int file, ReadFigures& figures) {
    std::vector<int64_t> times;
    for (int i = 0; i < commits; ++i) {
        const char byte = static_cast<char>('A' + i);
        const int64_t start = monotonic_ns();
        if (pwrite(file, &byte, 1, 0) != 1 || fsync(file) != 0) return false;
        times.push_back(monotonic_ns() - start);
    }
    // Needs the value round_trip stored: in fresh figures it is 0, which would stay the minimum.
    // With look-ups at 1.4 ms and commits at 1.0 ms, 1.0 ms is kept.
    figures.round_trip_ns = std::min(figures.round_trip_ns, median(times));
    return true;
}

// Load 2: the work file written block by block, then records read at
// random through the same open file; and load 1 on the same file: a byte
// written, committed by closing a second handle, and read back.
bool record_and_byte_reads(int file, ReadFigures& figures) {
    std::vector<char> block(block_size);
    for (size_t i = 0; i < block_size; ++i) block[i] = static_cast<char>(i);
    // write_all goes on from the descriptor's offset while the reads name theirs, so the
    // descriptor must arrive at the start of an empty file. The 20 blocks make 204800 bytes.
    for (int i = 0; i < blocks; ++i)
        if (!write_all(file, block.data(), block.size())) return false;
    // (204800 - 1025) / 1025 gives 198 records, so the last one starts at 197 * 1025 = 201925 and
    // ends at 202950, inside the file. A read across the end would come back short and fail the
    // run.
    const size_t records = (blocks * block_size - record_size) / record_size;
    std::vector<int64_t> times;
    char record[record_size];
    for (int i = 0; i < record_reads; ++i) {
        // 7919 shares no factor with 198, so the 64 rounds read 64 different records, the same
        // ones in every run: i = 0 takes record 0, i = 1 takes record 197.
        const off_t offset =
            static_cast<off_t>((static_cast<size_t>(i) * 7919 % records) * record_size);
        const int64_t spent = timed_pread(file, record, record_size, offset);
        if (spent < 0) return false;
        times.push_back(spent);
    }
    figures.record_ns = median(times);
    times.clear();
    for (int i = 0; i < byte_reads; ++i) {
        const char byte = static_cast<char>('a' + i % 26);
        if (pwrite(file, &byte, 1, 0) != 1) return false;
        // Closing the duplicate makes a client that flushes on close send the byte, while the file
        // itself stays open. If dup fails, the round goes on to the read without this step.
        const int second = dup(file);
        if (second >= 0) close(second);
        char back = 0;
        const int64_t spent = timed_pread(file, &back, 1, 0);
        if (spent < 0) return false;
        times.push_back(spent);
    }
    figures.byte_ns = median(times);
    return true;
}

// The TIMED Test: records written one after the other, then read back in
// order through the same open file.
bool read_back(int file, ReadFigures& figures) {
    char record[timed_record_size];
    for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<char>(i * 7);
    // 128 records of 512 bytes, 65536 in all; they too start at the descriptor's offset, which
    // must be 0 for the reads below to find them.
    for (int i = 0; i < timed_records; ++i)
        if (!write_all(file, record, sizeof record)) return false;
    std::vector<int64_t> times;
    for (int i = 0; i < timed_records; ++i) {
        const int64_t spent =
            timed_pread(file, record, sizeof record, static_cast<off_t>(i) * timed_record_size);
        if (spent < 0) return false;
        times.push_back(spent);
    }
    figures.read_back_ns = median(times);
    return true;
}

}  // namespace

bool measure_reads(int record_file, int read_back_file, const std::string& absent_prefix,
                   ReadFigures& figures) {
    // Drops the figures of an earlier run. After a failure the steps already done have left their
    // values here, so the figures count only when the result is true.
    figures = ReadFigures();
    if (!round_trip(absent_prefix, figures) || !record_and_byte_reads(record_file, figures) ||
        !read_back(read_back_file, figures) || !commit_round_trip(record_file, figures)) {
        if (errno == 0) errno = EIO;
        return false;
    }
    return true;
}

bool answered_on_station(int64_t read_ns, int64_t round_trip_ns) {
    // Multiplying the read avoids the rounding of a division. Against a round trip of 1000000 ns,
    // a read of 90000 ns counts as local and one of exactly 100000 ns does not.
    return read_ns < 5'000 || read_ns * 10 < round_trip_ns;
}

std::string duration_text(int64_t ns) {
    char text[32];
    // The unit changes later than the digits do: 9500 ns gives "9.5 us", 260000 ns "260 us", and
    // milliseconds start only at 10000000 ns, as "10.0 ms".
    if (ns < 10'000) {
        std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
    } else if (ns < 10'000'000) {
        std::snprintf(text, sizeof text, "%.0f us", static_cast<double>(ns) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
    }
    return text;
}

std::string figures_text(const ReadFigures& figures) {
    return "round_trip " + std::to_string(figures.round_trip_ns) + " record " +
           std::to_string(figures.record_ns) + " byte " + std::to_string(figures.byte_ns) +
           " read_back " + std::to_string(figures.read_back_ns);
}

bool parse_figures(const std::string& text, ReadFigures& figures) {
    long long values[4];
    char end = 0;
    // The last %c matches only if something follows the fourth number, which makes the count 5, so
    // even a trailing newline is refused. The figures stay untouched unless all four values are
    // there and none is negative.
    if (std::sscanf(text.c_str(), "round_trip %lld record %lld byte %lld read_back %lld%c",
                    &values[0], &values[1], &values[2], &values[3], &end) != 4)
        return false;
    for (long long value : values)
        if (value < 0) return false;
    figures = {values[0], values[1], values[2], values[3]};
    return true;
}
