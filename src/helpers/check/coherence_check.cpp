#include "helpers/check/coherence_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/check/meeting.h"
#include "helpers/check/read_timing.h"
#include "helpers/check/station_report.h"
#include "platform/monotonic_clock.h"
#include "platform/mounts.h"
#include "platform/own_files.h"
#include "platform/regular_files.h"

namespace {

// ---- what the writer commits ----

constexpr int steps = 3;  // the files as made, then two changes
// Lengths off any block boundary, growing and then shrinking, so that a
// length kept from before shows however the client rounds.
constexpr size_t step_length[steps] = {5003, 9011, 3001};
const char* const step_name[steps] = {"the file as made", "change 1", "change 2"};
constexpr size_t largest_step = 9011;

std::string step_contents(int step, const Station& writer) {
    std::string text;
    char line[160];
    for (int number = 0; text.size() < step_length[step]; ++number) {
        std::snprintf(line, sizeof line, "vexbench-check coherence, %s of %s, line %05d\n",
                      step_name[step], writer.shown().c_str(), number);
        text += line;
    }
    text.resize(step_length[step]);
    return text;
}

// The byte that load 1 would write: one digit for each step.
std::string byte_contents(int step) {
    return std::string(1, static_cast<char>('0' + step));
}

// A result file as the stations append to it: a line for each step.
std::string appended_line(int step, const Station& writer) {
    return std::string("vexbench-check coherence, line ") + std::to_string(step) + " appended by " +
           writer.shown() + "\n";
}

std::string appended_contents(int step, const Station& writer) {
    std::string text;
    for (int line = 0; line <= step; ++line) text += appended_line(line, writer);
    return text;
}

std::string step_tag(const char* what, int step) {
    return what + std::to_string(step);
}

// ---- the ways of seeing a change ----

enum Way { fresh_open, held_open, committed_byte, appended, listing, ways };

// Short names of what the loads are, in the order the verdict names them.
const char* const load_names[] = {"load 1", "load 2",         "load 3",
                                  "B",      "the TIMED Test", "the result files"};
enum LoadBit { load_1 = 1, load_2 = 2, load_3 = 4, build = 8, timed_test = 16, result_files = 32 };

struct WayOfSeeing {
    const char* tag;
    const char* what;
    const char* as;     // whose way it is
    const char* brief;  // for the verdict
    int loads;          // LoadBit of the loads that depend on it
};

const WayOfSeeing ways_of_seeing[ways] = {
    {"fresh", "A file opened afresh after another station committed a change",
     "as a data base built on one station is opened on the others",
     "a file opened afresh (B and load 3)", build | load_3},
    {"held", "A file held open and read again after another station committed a change",
     "as loads 2 and 3 read through files held open", "a file held open (loads 2 and 3)",
     load_2 | load_3},
    {"byte", "A byte written and committed by one station, read by another through an open file",
     "as load 1 writes and reads it", "a committed byte (load 1)", load_1},
    {"appended", "Lines appended by one station, read afresh by another",
     "as the TIMED Test and the reports append to the result files",
     "appended lines (the TIMED Test, the result files)", timed_test | result_files},
    {"listing", "A new file's name in another station's listing",
     "as the lock watch of B and load 3 finds the others' beacons",
     "a new file's name (the lock watch of B and load 3)", build | load_3},
};

// What one station found of one way at one step.
struct Observation {
    bool ok = false;
    // When it was stale at first: how long after it learnt of the commit it
    // found what was committed, or -1 when not within the time it waited.
    int64_t right_after_ms = -1;
    std::string what;  // "read 9011 bytes, as committed"
};

std::string observation_line(Way way, const Observation& seen) {
    return std::string(ways_of_seeing[way].tag) + " " + (seen.ok ? "ok" : "stale") + " " +
           std::to_string(seen.right_after_ms) + " " + seen.what;
}

// The station's line for the way, or an observation that says it is missing.
Observation observation_in(const std::string& text, Way way) {
    for (const std::string& line : lines_of(text)) {
        const std::vector<std::string> words = words_of(line);
        if (words.size() < 4 || words[0] != ways_of_seeing[way].tag) continue;
        Observation seen;
        if (words[1] != "ok" && words[1] != "stale") break;
        seen.ok = words[1] == "ok";
        char* end = nullptr;
        seen.right_after_ms = std::strtoll(words[2].c_str(), &end, 10);
        if (*end != '\0') break;
        seen.what = ascii_shown(words_from(line, 3));
        return seen;
    }
    Observation missing;
    missing.what = "nothing readable";
    return missing;
}

// ---- reading as the loads read ----

Observation judged_contents(const std::string& got, long length, const std::string& expected,
                            int step, const std::function<std::string(int)>& contents_of) {
    Observation seen;
    if (got == expected && length == static_cast<long>(expected.size())) {
        seen.ok = true;
        seen.what = "read " + std::to_string(got.size()) + " bytes, as committed";
        return seen;
    }
    seen.what = "read " + std::to_string(got.size()) + " bytes (its length said " +
                std::to_string(length) + ") where " + std::to_string(expected.size()) +
                " were committed";
    for (int before = step - 1; before >= 0; --before)
        if (got == contents_of(before)) {
            seen.what += std::string(": the contents of ") + step_name[before];
            return seen;
        }
    size_t differ = 0;
    while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ])
        ++differ;
    seen.what += "; the first byte that differs is byte " + std::to_string(differ);
    return seen;
}

// The whole file through an open descriptor, from its start; its length
// as the client says it.
void read_whole(int file, std::string& got, long& length) {
    got.clear();
    struct stat info = {};
    length = fstat(file, &info) == 0 ? static_cast<long>(info.st_size) : -1;
    char chunk[4096];
    for (;;) {
        const ssize_t n = pread(file, chunk, sizeof chunk, static_cast<off_t>(got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
        if (got.size() > 2 * largest_step) break;
    }
}

Observation read_held(int file, const std::string& expected, int step,
                      const std::function<std::string(int)>& contents_of) {
    std::string got;
    long length = 0;
    read_whole(file, got, length);
    return judged_contents(got, length, expected, step, contents_of);
}

// A fresh open and one read of the whole file, as a station that starts a
// load or a report would.
Observation read_fresh(const std::string& path, const std::string& expected, int step,
                       const std::function<std::string(int)>& contents_of) {
    const int file = open_regular_file(path.c_str(), O_RDONLY, false);
    if (file < 0) {
        Observation seen;
        seen.what = std::string("cannot open the file: ") + std::strerror(errno);
        return seen;
    }
    const Observation seen = read_held(file, expected, step, contents_of);
    close(file);
    return seen;
}

// Load 1's read: the first byte through the open file.
Observation read_byte(int file, int step) {
    char byte = 0;
    ssize_t got;
    do {
        got = pread(file, &byte, 1, 0);
    } while (got < 0 && errno == EINTR);
    Observation seen;
    const std::string expected = byte_contents(step);
    if (got == 1 && byte == expected[0]) {
        seen.ok = true;
        seen.what = "read \"" + expected + "\", as committed";
        return seen;
    }
    seen.what = got == 1 ? "read \"" + ascii_shown(std::string(1, byte)) + "\"" : "read nothing";
    seen.what += " where \"" + expected + "\" was committed";
    for (int before = step - 1; before >= 0; --before)
        if (got == 1 && std::string(1, byte) == byte_contents(before))
            seen.what += std::string(": the byte of ") + step_name[before];
    return seen;
}

constexpr auto follow_pause = std::chrono::milliseconds(100);

int64_t milliseconds_since(int64_t start_ns) {
    return (monotonic_ns() - start_ns) / 1'000'000;
}

// Reads again every way that was stale until it is right or the time is
// up, noting when each came right. A fresh open may make a client drop what
// it keeps of the file (FUSE does), so the ways that read through open files
// are followed on their own, before those that open the file afresh.
struct Stale {
    Way way;
    std::function<Observation()> observe;
};

void follow(std::vector<Observation>& found, const std::vector<Stale>& watched, int64_t start_ns,
            int64_t limit_ms) {
    std::vector<Stale> left;
    for (const Stale& stale : watched)
        if (!found[stale.way].ok) left.push_back(stale);
    while (!left.empty() && milliseconds_since(start_ns) < limit_ms) {
        std::this_thread::sleep_for(follow_pause);
        for (auto it = left.begin(); it != left.end();) {
            if (it->observe().ok) {
                found[it->way].right_after_ms = milliseconds_since(start_ns);
                it = left.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// What a reader keeps of the writer's files. The file it holds open is
// never opened afresh on the station, as load 3 never opens its data base
// again while it runs: a fresh open makes some clients (FUSE) drop what they
// keep of the file.
struct ReaderFiles {
    std::string fresh, held, byte, appended;
    int held_data = -1, held_byte = -1;
};

// Every way but the listing, at one step, as the reader found it.
std::string observe_step(const ReaderFiles& files, int step, const Station& writer,
                         int64_t learnt_ns, int64_t limit_ms) {
    const auto data_of = [&writer](int before) { return step_contents(before, writer); };
    const auto appended_of = [&writer](int before) { return appended_contents(before, writer); };
    const std::string data = step_contents(step, writer), lines = appended_contents(step, writer);
    const std::vector<Stale> held = {
        {committed_byte, [&] { return read_byte(files.held_byte, step); }},
        {held_open, [&] { return read_held(files.held_data, data, step, data_of); }},
        {appended, [&] { return read_fresh(files.appended, lines, step, appended_of); }},
    };
    const std::vector<Stale> fresh = {
        {fresh_open, [&] { return read_fresh(files.fresh, data, step, data_of); }},
    };
    std::vector<Observation> found(ways);
    for (const Stale& way : held) found[way.way] = way.observe();
    for (const Stale& way : fresh) found[way.way] = way.observe();
    follow(found, held, learnt_ns, limit_ms);
    follow(found, fresh, monotonic_ns(), limit_ms);
    std::string text;
    for (Way way : {fresh_open, held_open, committed_byte, appended})
        text += observation_line(way, found[way]) + "\n";
    return text;
}

// ---- a new name in a listing ----

// One listing of the directory as the program makes it (the lock watch
// looking for beacons): without the meeting's refresh.
bool listed_plainly(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        if (name == entry->d_name) found = true;
    closedir(dir);
    return found;
}

// Looks up the name and lists the directory until the name is listed, or
// the time is up: the name is seen at once when it is listed as soon as it
// can be looked up.
constexpr int64_t listed_at_once_ms = 500;

Observation watch_new_name(const std::string& directory, const std::string& path,
                           int64_t limit_ms) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const int64_t start_ns = monotonic_ns();
    int64_t looked_up_ms = -1, listed_ms = -1;
    for (;;) {
        struct stat info;
        if (looked_up_ms < 0 && lstat(path.c_str(), &info) == 0)
            looked_up_ms = milliseconds_since(start_ns);
        if (listed_plainly(directory, name)) {
            listed_ms = milliseconds_since(start_ns);
            if (looked_up_ms < 0) looked_up_ms = listed_ms;
            break;
        }
        const int64_t since = milliseconds_since(start_ns) - (looked_up_ms < 0 ? 0 : looked_up_ms);
        if (since >= limit_ms) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Observation seen;
    char text[160];
    if (listed_ms >= 0 && listed_ms - looked_up_ms <= listed_at_once_ms) {
        seen.ok = true;
        seen.what = "listed as soon as it could be looked up";
    } else if (listed_ms >= 0) {
        seen.right_after_ms = listed_ms - looked_up_ms;
        std::snprintf(text, sizeof text, "listed %.1f s after it could be looked up",
                      static_cast<double>(listed_ms - looked_up_ms) / 1e3);
        seen.what = text;
    } else if (looked_up_ms >= 0) {
        std::snprintf(text, sizeof text, "not listed %.1f s after it could be looked up",
                      static_cast<double>(limit_ms) / 1e3);
        seen.what = text;
    } else {
        std::snprintf(text, sizeof text, "neither looked up nor listed within %.1f s",
                      static_cast<double>(limit_ms) / 1e3);
        seen.what = text;
    }
    return seen;
}

// ---- the writer ----

bool write_whole(int file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Opens a file this station placed, the same file as before (a name that
// now holds something else is not written to); -1 when it is not.
int open_own_again(const std::string& path, const FileIdentity& made, int flags, std::FILE* err) {
    const int file = open_own_file_again(path, made, flags);
    if (file < 0)
        std::fprintf(err, "vexbench-check: %s is no longer the file this station made\n",
                     path.c_str());
    return file;
}

struct WriterFiles {
    std::string fresh, held, byte, appended;
    FileIdentity fresh_made, held_made, byte_made, appended_made;
    int byte_file = -1;  // held open, as load 1 holds its work file
};

// Commits one step's contents to a data file in place, as the loads write
// theirs (the others' clients hold the old contents): open for reading and
// writing (as the loads open their files), write, fsync, close.
// Some clients cannot change the length of an open file (smbnetfs answers
// ftruncate with EIO); a shorter step then opens the file again truncated,
// which they can, and writes it anew.
bool commit_data(const std::string& path, const FileIdentity& made, int step,
                 const Station& writer) {
    int file = open_own_file_again(path, made, O_RDWR);
    if (file < 0) return false;
    const std::string contents = step_contents(step, writer);
    bool done = write_whole(file, contents);
    if (done && ftruncate(file, static_cast<off_t>(contents.size())) != 0) {
        close(file);
        file = open_own_file_again(path, made, O_RDWR | O_TRUNC);
        if (file < 0) return false;
        done = write_whole(file, contents);
    }
    done = done && fsync(file) == 0;
    const int error = errno;
    done = close(file) == 0 && done;
    errno = error;
    return done;
}

// Load 1's commit: the byte written through the open file, then a second
// handle of it closed.
bool commit_byte(const WriterFiles& files, int step) {
    if (pwrite(files.byte_file, byte_contents(step).data(), 1, 0) != 1) return false;
    const int second = dup(files.byte_file);
    return second >= 0 && close(second) == 0;
}

// A result file's append, as the program makes it: opened for reading and
// appending (smbnetfs fails every later use of a file that was opened for
// writing alone), the line written, closed.
bool commit_appended(const WriterFiles& files, int step, const Station& writer) {
    const int file = open_own_file_again(files.appended, files.appended_made, O_RDWR | O_APPEND);
    if (file < 0) return false;
    const std::string line = appended_line(step, writer);
    const bool done = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const int error = errno;
    const bool closed = close(file) == 0;
    errno = error;
    return done && closed;
}

bool commit_step(const WriterFiles& files, int step, const Station& writer, std::FILE* err) {
    const char* which = !commit_data(files.fresh, files.fresh_made, step, writer) ? "a data file"
                        : !commit_data(files.held, files.held_made, step, writer)
                            ? "the data file held open"
                        : !commit_byte(files, step)             ? "the byte"
                        : !commit_appended(files, step, writer) ? "the appended line"
                                                                : nullptr;
    if (which == nullptr) return true;
    std::fprintf(err, "vexbench-check: cannot commit %s of %s: %s\n", which, step_name[step],
                 std::strerror(errno));
    return false;
}

// The three files as made, each whole under its name or not at all.
bool place_files(Meeting& meeting, const Station& writer, WriterFiles& files, std::FILE* err) {
    if (!meeting.place("fresh", step_contents(0, writer), files.fresh, files.fresh_made) ||
        !meeting.place("held", step_contents(0, writer), files.held, files.held_made) ||
        !meeting.place("byte", byte_contents(0), files.byte, files.byte_made) ||
        !meeting.place("appended", appended_contents(0, writer), files.appended,
                       files.appended_made))
        return false;
    files.byte_file = open_own_again(files.byte, files.byte_made, O_RDWR, err);
    return files.byte_file >= 0;
}

// ---- the reads ----

struct ReadWay {
    const char* what;
    const char* as;
    const char* brief;  // for the verdict
    int64_t ReadFigures::*figure;
    int load_bits;
};

const ReadWay read_ways[] = {
    {"A record of a file of its own, read through the open file",
     "as load 2 reads (and load 3 reads records nobody changes)",
     "a record read through the open file (load 2, and load 3's reads)", &ReadFigures::record_ns,
     load_2 | load_3},
    {"The byte just written and committed, read back", "as load 1 reads it",
     "the byte read back after its commit (load 1)", &ReadFigures::byte_ns, load_1},
    {"Records read back right after they were written", "as the TIMED Test reads them",
     "records read back after their writing (the TIMED Test)", &ReadFigures::read_back_ns,
     timed_test},
};

// What a station found of its own reads, for the others: the figures, and
// whether its directory is on a file system of its machine's own.
struct StationReads {
    bool measured = false;
    ReadFigures figures;
    bool local = false;
    std::string type;
};

std::string reads_text(const ReadFigures& figures, const MountFacts& facts) {
    const std::string type = facts.mount.type.empty() ? "unknown" : ascii_shown(facts.mount.type);
    return figures_text(figures) + "\nlocal " + (facts.local ? "1 " : "0 ") + type + "\n";
}

StationReads parse_reads(const std::string& text) {
    StationReads reads;
    const std::vector<std::string> lines = lines_of(text);
    if (lines.size() != 2) return reads;
    const std::vector<std::string> words = words_of(lines[1]);
    if (words.size() != 3 || words[0] != "local" || !parse_figures(lines[0], reads.figures))
        return reads;
    reads.measured = true;
    reads.local = words[1] == "1";
    reads.type = ascii_shown(words[2]);
    return reads;
}

// This station's reads, measured on two files of its own, which go with
// the meeting's others at the end.
bool measure_own_reads(Meeting& meeting, const MountFacts& facts, std::string& text,
                       std::FILE* err) {
    std::string record_path, read_back_path;
    const int record = meeting.create("records", record_path);
    const int read_back = record < 0 ? -1 : meeting.create("readback", read_back_path);
    if (read_back < 0) return false;
    ReadFigures figures;
    const std::string absent = meeting.path_for(meeting.self(), "absent", "");
    const bool measured = measure_reads(record, read_back, absent, figures);
    const int error = errno;
    meeting.close_file(record_path);
    meeting.close_file(read_back_path);
    if (!measured) {
        std::fprintf(err, "vexbench-check: cannot time reads in %s: %s\n",
                     meeting.directory().c_str(), std::strerror(error));
        return false;
    }
    text = reads_text(figures, facts);
    return true;
}

// ---- what all of them found ----

std::string seconds_text(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1e3);
    return text;
}

std::string stale_mark(const Observation& seen, int64_t limit_ms) {
    if (seen.ok) return "";
    return "  ** STALE **, " + (seen.right_after_ms >= 0
                                    ? "right after " + seconds_text(seen.right_after_ms)
                                    : "still after " + seconds_text(limit_ms));
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

struct Findings {
    std::vector<std::string> faults;  // one line each
    int loads = 0;                    // LoadBit of the loads concerned
};

void report_seeing(const Meeting& meeting, const std::vector<std::vector<std::string>>& seen,
                   const std::vector<std::string>& listed, int64_t limit_ms, Findings& findings,
                   std::FILE* out) {
    const std::vector<Station>& members = meeting.members();
    std::fprintf(out, "\nDo the other stations see a change?\n");
    for (int index = 0; index < ways; ++index) {
        const Way way = static_cast<Way>(index);
        const WayOfSeeing& of = ways_of_seeing[way];
        std::fprintf(out, "%s,\n%s:\n", of.what, of.as);
        std::vector<std::string> stale_on;
        for (size_t i = 1; i < members.size(); ++i) {
            bool stale = false;
            const std::string& who = members[i].shown();
            if (way == listing) {
                const Observation found = observation_in(listed[i], way);
                std::fprintf(out, "  %s: %s%s\n", who.c_str(), found.what.c_str(),
                             found.ok ? "" : "  ** STALE **");
                stale = !found.ok;
            } else {
                for (int step = 0; step < steps; ++step) {
                    const Observation found = observation_in(seen[step][i], way);
                    std::fprintf(out, "  %s, %s: %s%s\n", who.c_str(), step_name[step],
                                 found.what.c_str(), stale_mark(found, limit_ms).c_str());
                    stale = stale || !found.ok;
                }
            }
            if (stale) stale_on.push_back(who);
        }
        if (stale_on.empty()) {
            std::fprintf(out, "  -> yes: seen at once\n");
        } else {
            std::fprintf(out, "  -> NO: stale on %s\n", joined_names(stale_on).c_str());
            findings.faults.push_back(std::string("seen late: ") + of.brief + ", on " +
                                      joined_names(stale_on));
            findings.loads |= of.loads;
        }
    }
}

void report_reads(const Meeting& meeting, const std::vector<StationReads>& reads,
                  Findings& findings, std::FILE* out) {
    const std::vector<Station>& members = meeting.members();
    std::fprintf(out, "\nDo reads reach the server?\n");
    std::fprintf(out,
                 "A round trip: the quicker of a look-up of a name that nobody made and a "
                 "committed\nwrite, which only the server can answer:\n");
    for (size_t i = 0; i < members.size(); ++i)
        std::fprintf(out, "  %s: %s\n", members[i].shown().c_str(),
                     reads[i].measured ? duration_text(reads[i].figures.round_trip_ns).c_str()
                                       : "nothing readable");
    for (const ReadWay& way : read_ways) {
        std::fprintf(out, "%s,\n%s:\n", way.what, way.as);
        std::vector<std::string> local_on, not_judged, figures_on;
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string& who = members[i].shown();
            const StationReads& station = reads[i];
            if (!station.measured) {
                std::fprintf(out, "  %s: nothing readable\n", who.c_str());
                local_on.push_back(who + " (no figures)");
                continue;
            }
            const int64_t read_ns = station.figures.*way.figure;
            const int64_t round_trip_ns = station.figures.round_trip_ns;
            const std::string figures = duration_text(read_ns) +
                                        " a read against a round trip of " +
                                        duration_text(round_trip_ns);
            if (station.local) {
                std::fprintf(out, "  %s: %s: not judged, %s is this station's own\n", who.c_str(),
                             figures.c_str(), station.type.c_str());
                not_judged.push_back(who);
            } else if (answered_on_station(read_ns, round_trip_ns)) {
                std::fprintf(out, "  %s: %s: answered on the station  ** NOT THE SERVER **\n",
                             who.c_str(), figures.c_str());
                local_on.push_back(who);
                figures_on.push_back("on " + who + ": " + figures);
            } else {
                std::fprintf(out, "  %s: %s: the server's\n", who.c_str(), figures.c_str());
            }
        }
        if (!local_on.empty()) {
            std::fprintf(out, "  -> NO: answered on %s\n", joined_names(local_on).c_str());
            std::string fault = std::string("answered on the station: ") + way.brief;
            for (const std::string& figures : figures_on) fault += "\n    " + figures;
            findings.faults.push_back(fault);
            findings.loads |= way.load_bits;
        } else if (!not_judged.empty()) {
            std::fprintf(out, "  -> not judged: no server on %s\n",
                         joined_names(not_judged).c_str());
        } else {
            std::fprintf(out, "  -> yes: every read reached the server\n");
        }
    }
}

std::string loads_named(int loads) {
    std::vector<std::string> names;
    for (size_t i = 0; i < sizeof load_names / sizeof load_names[0]; ++i)
        if ((loads & (1 << i)) != 0) names.push_back(load_names[i]);
    return joined_names(names);
}

int report(const Meeting& meeting, const std::vector<std::vector<std::string>>& seen,
           const std::vector<std::string>& listed, const std::vector<std::string>& reads_texts,
           int64_t limit_ms, std::FILE* out) {
    const Station& writer = meeting.members()[0];
    show_members(meeting, " (writes)", out);
    std::fprintf(out,
                 "%s committed %s (%zu bytes), then change 1 (%zu bytes),\nthen change 2 (%zu "
                 "bytes); with each a byte of a second file and a line appended\nto a third.\n",
                 writer.shown().c_str(), step_name[0], step_length[0], step_length[1],
                 step_length[2]);
    Findings findings;
    report_seeing(meeting, seen, listed, limit_ms, findings, out);
    std::vector<StationReads> reads;
    bool any_local = false;
    for (const std::string& text : reads_texts) {
        reads.push_back(parse_reads(text));
        any_local = any_local || reads.back().local;
    }
    report_reads(meeting, reads, findings, out);
    std::fprintf(out, "\n");
    if (findings.faults.empty()) {
        std::fprintf(out, any_local ? "Verdict: every station saw every change at once; the reads "
                                      "were not judged\n(no server to reach).\n"
                                    : "Verdict: every station saw every change at once, and every "
                                      "read reached the server.\n");
        std::fflush(out);
        return 0;
    }
    std::fprintf(out, "Verdict: NO, the figures here are not all the server's:\n");
    for (const std::string& fault : findings.faults) std::fprintf(out, "  %s\n", fault.c_str());
    std::fprintf(out,
                 "Not the server's here: %s.\nThe client answers from a cache of its own: turn "
                 "its caches off and check again.\n",
                 loads_named(findings.loads).c_str());
    std::fflush(out);
    return 1;
}

// ---- the two sides ----

// Closes a reader's open files on every way out.
struct HeldFiles {
    ReaderFiles& files;
    ~HeldFiles() { close_held(); }
    void close_held() {
        for (int* held : {&files.held_data, &files.held_byte}) {
            if (*held >= 0) close(*held);
            *held = -1;
        }
    }
};

bool all_hex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

constexpr auto name_pause = std::chrono::milliseconds(300);

bool write_and_watch(Meeting& meeting, std::vector<std::vector<std::string>>& seen,
                     std::vector<std::string>& listed, std::FILE* err) {
    const Station& writer = meeting.members()[0];
    WriterFiles files;
    if (!place_files(meeting, writer, files, err)) return false;
    struct CloseByte {
        int& file;
        ~CloseByte() {
            if (file >= 0) close(file);
        }
    } close_byte{files.byte_file};
    // The name of the new file of the listing, told beforehand, so that the
    // others can look it up as well as list it.
    const std::string new_name = random_part();
    for (int step = 0; step < steps; ++step) {
        if (step > 0 && !commit_step(files, step, writer, err)) return false;
        // The next change only once every reader has read this one, so that
        // their clients hold the contents that change replaces.
        if (!meeting.put(step_tag("commit", step), step == 0 ? "newname " + new_name : "") ||
            !meeting.wait_for_others(step_tag("seen", step), seen[step]))
            return false;
    }
    std::vector<std::string> ready;
    if (!meeting.wait_for_others("ready", ready)) return false;
    // Each reader lists the directory once more right after its own file
    // said it is ready (which made its client drop the listing it had); the
    // name comes after that.
    std::this_thread::sleep_for(name_pause);
    std::string path;
    FileIdentity made;
    return meeting.place("newname", "", path, made, new_name) &&
           meeting.wait_for_others("listed", listed);
}

bool read_and_watch(Meeting& meeting, std::vector<std::vector<std::string>>& seen,
                    std::vector<std::string>& listed, int64_t limit_ms, std::FILE* err) {
    const std::vector<Station>& members = meeting.members();
    const size_t self = meeting.self();
    const Station& writer = members[0];
    ReaderFiles files;
    HeldFiles held{files};
    std::string new_name;
    for (int step = 0; step < steps; ++step) {
        std::string commit;
        if (!meeting.wait_for(0, step_tag("commit", step), commit)) return false;
        const int64_t learnt_ns = monotonic_ns();
        if (step == 0) {
            const std::vector<std::string> words = words_of(commit);
            if (words.size() != 2 || words[0] != "newname" || !all_hex(words[1])) {
                std::fprintf(err, "vexbench-check: %s sent what cannot be read\n",
                             writer.shown().c_str());
                return false;
            }
            new_name = words[1];
            if (!meeting.wait_for_path(0, "fresh", files.fresh) ||
                !meeting.wait_for_path(0, "held", files.held) ||
                !meeting.wait_for_path(0, "byte", files.byte) ||
                !meeting.wait_for_path(0, "appended", files.appended))
                return false;
            files.held_data = open_regular_file(files.held.c_str(), O_RDONLY, false);
            files.held_byte = open_regular_file(files.byte.c_str(), O_RDONLY, false);
            if (files.held_data < 0 || files.held_byte < 0) {
                std::fprintf(err, "vexbench-check: cannot open the files of %s: %s\n",
                             writer.shown().c_str(), std::strerror(errno));
                return false;
            }
        }
        seen[step].assign(members.size(), std::string());
        seen[step][self] = observe_step(files, step, writer, learnt_ns, limit_ms);
        // Closed before the writer can go on to remove them.
        if (step == steps - 1) held.close_held();
        if (!meeting.put(step_tag("seen", step), seen[step][self])) return false;
    }
    // The listing that the next ones are compared with: once before the
    // file that says this station is ready, once after it.
    const std::string new_path = meeting.path_for(0, "newname", new_name);
    const std::string new_base = new_path.substr(new_path.rfind('/') + 1);
    listed_plainly(meeting.directory(), new_base);
    if (!meeting.put("ready", "")) return false;
    listed_plainly(meeting.directory(), new_base);
    listed.assign(members.size(), std::string());
    listed[self] =
        observation_line(listing, watch_new_name(meeting.directory(), new_path, limit_ms));
    if (!meeting.put("listed", listed[self])) return false;
    // The other readers' findings, for the report.
    for (size_t i = 1; i < members.size(); ++i) {
        if (i == self) continue;
        for (int step = 0; step < steps; ++step)
            if (!meeting.wait_for(i, step_tag("seen", step), seen[step][i])) return false;
        if (!meeting.wait_for(i, "listed", listed[i])) return false;
    }
    return true;
}

// A client known to show other stations' changes late (davfs2, cifs with
// cache=loose): no meeting could even be held in time there.
bool known_late(const MountFacts& facts, const char* directory, std::FILE* out) {
    char warning[cache_warning_limit + 1];
    if (!cache_warning_text(facts, warning, sizeof warning)) return false;
    std::fprintf(out, "%s\n  (%s)\n", warning, facts.reads_may_be_cached);
    if (!facts.changes_seen_late) return false;
    std::fprintf(out,
                 "Verdict: NO, the stations see each other's changes in %s late;\nthe figures "
                 "of the loads there are the client's, not the server's.\n",
                 directory);
    std::fflush(out);
    return true;
}

}  // namespace

int check_coherence_between_stations(const char* directory, int stations, int timeout_seconds,
                                     std::FILE* out, std::FILE* err) {
    MountFacts facts;
    mount_facts_of(directory, facts);
    if (known_late(facts, directory, out)) return 1;
    Meeting meeting(directory, "coherence", stations, timeout_seconds, err);
    std::fprintf(out, "Coherence check between %d stations in %s\n", stations, directory);
    std::fflush(out);
    if (meeting.meet() != 0) return 2;
    const std::vector<Station>& members = meeting.members();
    const size_t self = meeting.self();
    std::fprintf(out, "  this station: %s\n", members[self].shown().c_str());
    std::fflush(out);
    // How long a stale reader reads again: long enough for the caches that
    // keep things for seconds, well within the time the writer waits.
    const int64_t limit_ms = std::min<int64_t>(10'000, timeout_seconds * 1000LL / 3);

    std::vector<std::string> reads;
    std::string own_reads;
    if (!measure_own_reads(meeting, facts, own_reads, err) || !meeting.put("reads", own_reads))
        return 2;
    std::vector<std::vector<std::string>> seen(steps);  // by step, by member
    std::vector<std::string> listed;                    // by member
    // The first in the agreed order writes; the others read.
    const bool done = self == 0 ? write_and_watch(meeting, seen, listed, err)
                                : read_and_watch(meeting, seen, listed, limit_ms, err);
    if (!done || !meeting.wait_for_others("reads", reads)) return 2;
    reads[self] = own_reads;
    const int status = report(meeting, seen, listed, reads, limit_ms, out);
    meeting.finish();
    return status;
}
