#include "helpers/check/station_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/check/meeting.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/own_files.h"
#include "platform/regular_files.h"

namespace {

// Closes a descriptor on every way out (a close also drops its locks).
class Descriptor {
  public:
    explicit Descriptor(int file) : file_(file) {}
    ~Descriptor() {
        if (file_ >= 0) close(file_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return file_; }
    void reset() {
        if (file_ >= 0) close(file_);
        file_ = -1;
    }

  private:
    int file_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words(1);
    for (char c : line) {
        if (c == ' ') {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// What another station wrote, as it can be shown: printable ASCII only.
std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown;
}

int member_with_id(const Meeting& meeting, const std::string& id) {
    for (size_t i = 0; i < meeting.members().size(); ++i)
        if (meeting.members()[i].id() == id) return static_cast<int>(i);
    return -1;
}

void show_members(const Meeting& meeting, const char* first_role, std::FILE* out) {
    std::fprintf(out, "Stations, in the order they agree on:\n");
    for (size_t i = 0; i < meeting.members().size(); ++i)
        std::fprintf(out, "  %s%s\n", meeting.members()[i].shown().c_str(),
                     i == 0 ? first_role : "");
}

// ---- locks ----

constexpr int32_t lock_length = 4;
constexpr int32_t held_offset = 0;
// Beside the held bytes each trying station has four bytes of its own that
// nobody holds, so that two stations trying at once never meet there.
int32_t free_offset(size_t trying) {
    return lock_length * (1 + static_cast<int32_t>(trying));
}

std::string range_text(int32_t offset) {
    return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + lock_length - 1);
}

const char* answer_word(int answer) {
    return answer == 0 ? "granted" : answer == 1 ? "refused" : "unavailable";
}

// One request and, when it was granted, its release.
int try_range(int file, int32_t offset) {
    seek_to(file, offset);
    const int answer = try_lock_region(file, lock_length);
    if (answer == 0) {
        seek_to(file, offset);
        unlock_region(file, lock_length);
    }
    return answer;
}

std::string upper(const std::string& word) {
    std::string text = word;
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

std::string judged(const std::string& answer, const char* must) {
    if (answer == must) return answer + " (as it must be)";
    return upper(answer) + "  ** MUST BE " + upper(must) + " **";
}

// ---- coherence ----

constexpr int steps = 3;  // the file as made, then two changes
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

// A fresh open and one read of the whole file, as a station that starts a
// load would; "ok" or "stale" and what was found.
std::string observe(const std::string& path, int step, const Station& writer) {
    const int file = open_regular_file(path.c_str(), O_RDONLY, false);
    if (file < 0) return std::string("stale\ncannot open the file: ") + std::strerror(errno) + "\n";
    struct stat info = {};
    fstat(file, &info);
    std::string got;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(file, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
        if (got.size() > 2 * largest_step) break;
    }
    close(file);
    const std::string expected = step_contents(step, writer);
    const long length = static_cast<long>(info.st_size);
    if (got == expected && length == static_cast<long>(expected.size()))
        return "ok\nread " + std::to_string(got.size()) + " bytes, as committed\n";
    std::string text = "stale\nread " + std::to_string(got.size()) + " bytes (its length said " +
                       std::to_string(length) + ") where " + std::to_string(expected.size()) +
                       " were committed";
    for (int before = step - 1; before >= 0; --before)
        if (got == step_contents(before, writer)) {
            text += std::string(": the contents of ") + step_name[before];
            return text + "\n";
        }
    size_t differ = 0;
    while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ])
        ++differ;
    return text + "; the first byte that differs is byte " + std::to_string(differ) + "\n";
}

// Opens the file this station made for writing, the same file as before (a
// name that now holds something else is not written to); -1 when it is not.
int open_own_again(const std::string& path, const FileIdentity& made, int flags, std::FILE* err) {
    const int file = open_own_file_again(path, made, O_WRONLY | flags);
    if (file < 0)
        std::fprintf(err, "vexbench-check: %s is no longer the file this station made\n",
                     path.c_str());
    return file;
}

// Commits one step's contents to the file in place, as the loads write
// theirs (the others' clients hold the old contents): write, fsync, close.
// Some clients cannot change the length of an open file (smbnetfs answers
// ftruncate with EIO); a shorter step then opens the file again truncated,
// which they can, and writes it anew.
bool commit_step(const std::string& path, const FileIdentity& made, int step, const Station& writer,
                 std::FILE* err) {
    int file = open_own_again(path, made, 0, err);
    if (file < 0) return false;
    const std::string contents = step_contents(step, writer);
    bool done = write_whole(file, contents);
    if (done && ftruncate(file, static_cast<off_t>(contents.size())) != 0) {
        close(file);
        file = open_own_again(path, made, O_TRUNC, err);
        if (file < 0) return false;
        done = write_whole(file, contents);
    }
    done = done && fsync(file) == 0;
    const int error = errno;
    done = close(file) == 0 && done;
    if (!done)
        std::fprintf(err, "vexbench-check: cannot commit %s to %s: %s\n", step_name[step],
                     path.c_str(), std::strerror(error));
    return done;
}

std::string step_tag(const char* what, int step) {
    return what + std::to_string(step);
}

}  // namespace

int check_locks_between_stations(const char* directory, int stations, int timeout_seconds,
                                 std::FILE* out, std::FILE* err) {
    Meeting meeting(directory, "locks", stations, timeout_seconds, err);
    std::fprintf(out, "Lock check between %d stations in %s\n", stations, directory);
    std::fflush(out);
    if (meeting.meet() != 0) return 2;
    const std::vector<Station>& members = meeting.members();
    const size_t self = meeting.self();
    std::fprintf(out, "  this station: %s\n", members[self].shown().c_str());

    std::string probe_path;
    Descriptor probe(meeting.create("probe", probe_path));
    if (probe.get() < 0) return 2;
    const std::string room(static_cast<size_t>(free_offset(members.size())), '\0');
    if (write(probe.get(), room.data(), room.size()) != static_cast<ssize_t>(room.size())) {
        std::fprintf(err, "vexbench-check: cannot write %s: %s\n", probe_path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    seek_to(probe.get(), held_offset);
    const int own = try_lock_region(probe.get(), lock_length);
    std::vector<std::string> held;
    if (!meeting.put("held", std::string("own ") + answer_word(own) + "\n") ||
        !meeting.wait_for_others("held", held))
        return 2;
    held[self] = std::string("own ") + answer_word(own);

    std::string tried;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i == self) continue;
        std::string path;
        if (!meeting.wait_for_path(i, "probe", path)) return 2;
        const int file = open_regular_file(path.c_str(), O_RDWR, false);
        std::string on_held = "unopenable", on_free = "unopenable";
        if (file >= 0) {
            on_held = answer_word(try_range(file, held_offset));
            on_free = answer_word(try_range(file, free_offset(self)));
            close(file);
        } else {
            std::fprintf(err, "vexbench-check: cannot open %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
        tried += "tried " + members[i].id() + " " + on_held + " " + on_free + "\n";
    }
    std::vector<std::string> tries;
    if (!meeting.put("tried", tried) || !meeting.wait_for_others("tried", tries)) return 2;
    tries[self] = tried;
    // Every other station has tried this one's bytes and closed the file.
    probe.reset();
    meeting.remove(probe_path);

    // What all of them saw, in the order they agree on, and the verdict: the
    // same on every station, whatever path each has to the directory.
    show_members(meeting, "", out);
    std::vector<std::string> grants, faults;
    bool unopened = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::vector<std::string> lines = lines_of(held[i]);
        const std::vector<std::string> words = words_of(lines.empty() ? "" : lines[0]);
        const std::string answer = words.size() == 2 ? words[1] : "unknown";
        std::fprintf(out, "  %s holds %s of its probe file: %s\n", members[i].shown().c_str(),
                     range_text(held_offset).c_str(), judged(printable(answer), "granted").c_str());
        if (answer != "granted")
            faults.push_back(members[i].shown() + " could not hold " + range_text(held_offset) +
                             " of its own probe file (" + printable(answer) + ")");
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& who = members[i].shown();
        for (const std::string& line : lines_of(tries[i])) {
            const std::vector<std::string> words = words_of(line);
            const int owner = words.size() == 4 ? member_with_id(meeting, words[1]) : -1;
            if (owner < 0) {
                faults.push_back(who + " reported what cannot be read: " + printable(line));
                continue;
            }
            const std::string& whom = members[static_cast<size_t>(owner)].shown();
            const std::string on_held = printable(words[2]), on_free = printable(words[3]);
            const std::string free_range = range_text(free_offset(i));
            std::fprintf(out, "  %s tried %s that %s holds: %s\n", who.c_str(),
                         range_text(held_offset).c_str(), whom.c_str(),
                         judged(on_held, "refused").c_str());
            std::fprintf(out, "  %s tried %s beside them, held by nobody: %s\n", who.c_str(),
                         free_range.c_str(), judged(on_free, "granted").c_str());
            if (on_held == "unopenable") {
                unopened = true;
                faults.push_back(who + " could not open the probe file of " + whom);
            } else {
                if (on_held != "refused")
                    (on_held == "granted" ? grants : faults)
                        .push_back(who + " was " + on_held + " " + range_text(held_offset) +
                                   " that " + whom + " holds");
                if (on_free != "granted")
                    faults.push_back(who + " was " + on_free + " " + free_range + " of " + whom +
                                     "'s probe file, which nobody holds");
            }
        }
    }
    int status = 0;
    if (!grants.empty()) {
        std::fprintf(out,
                     "Verdict: byte-range locks do NOT exclude each other between stations:\n");
        for (const std::string& grant : grants) std::fprintf(out, "  %s.\n", grant.c_str());
        std::fprintf(out, "The data base load would corrupt its shared files here.\n");
        status = 1;
    } else if (!faults.empty()) {
        std::fprintf(out, "Verdict: byte-range locks do not work between stations:\n");
        for (const std::string& fault : faults) std::fprintf(out, "  %s.\n", fault.c_str());
        status = unopened ? 2 : 1;
    } else {
        std::fprintf(out, "Verdict: byte-range locks exclude each other between the %d stations.\n",
                     stations);
    }
    std::fflush(out);
    meeting.finish();
    return status;
}

int check_coherence_between_stations(const char* directory, int stations, int timeout_seconds,
                                     std::FILE* out, std::FILE* err) {
    Meeting meeting(directory, "coherence", stations, timeout_seconds, err);
    std::fprintf(out, "Coherence check between %d stations in %s\n", stations, directory);
    std::fflush(out);
    if (meeting.meet() != 0) return 2;
    const std::vector<Station>& members = meeting.members();
    const size_t self = meeting.self();
    std::fprintf(out, "  this station: %s\n", members[self].shown().c_str());
    // The first in the agreed order writes; the others read.
    const Station& writer = members[0];
    std::vector<std::vector<std::string>> seen(steps);  // by step, by member

    if (self == 0) {
        std::string path;
        FileIdentity made;
        // The file as made appears whole, under its name, or not at all.
        if (!meeting.place("data", step_contents(0, writer), path, made)) return 2;
        for (int step = 0; step < steps; ++step) {
            if (step > 0 && !commit_step(path, made, step, writer, err)) return 2;
            // The next change only once every reader has read this one, so
            // that their clients hold the contents that change replaces.
            if (!meeting.put(step_tag("commit", step), "") ||
                !meeting.wait_for_others(step_tag("seen", step), seen[step]))
                return 2;
        }
        meeting.remove(path);
    } else {
        std::string path, nothing;
        for (int step = 0; step < steps; ++step) {
            if (!meeting.wait_for(0, step_tag("commit", step), nothing)) return 2;
            if (step == 0 && !meeting.wait_for_path(0, "data", path)) return 2;
            seen[step].assign(members.size(), std::string());
            seen[step][self] = observe(path, step, writer);
            if (!meeting.put(step_tag("seen", step), seen[step][self])) return 2;
        }
        // The other readers' findings, for the verdict.
        for (int step = 0; step < steps; ++step)
            for (size_t i = 1; i < members.size(); ++i)
                if (i != self && !meeting.wait_for(i, step_tag("seen", step), seen[step][i]))
                    return 2;
    }

    // What all of them saw, in the order they agree on: the same on every station.
    show_members(meeting, " (writes)", out);
    std::fprintf(
        out, "%s committed %s (%zu bytes), then change 1 (%zu bytes), then change 2 (%zu bytes).\n",
        writer.shown().c_str(), step_name[0], step_length[0], step_length[1], step_length[2]);
    std::vector<std::string> stale;
    for (size_t i = 1; i < members.size(); ++i)
        for (int step = 0; step < steps; ++step) {
            const std::vector<std::string> lines = lines_of(seen[step][i]);
            const bool ok = lines.size() == 2 && lines[0] == "ok";
            const std::string what = lines.size() == 2 ? printable(lines[1]) : "nothing readable";
            std::fprintf(out, "  %s, %s: %s%s\n", members[i].shown().c_str(), step_name[step],
                         what.c_str(), ok ? "" : "  ** STALE **");
            if (!ok) stale.push_back(members[i].shown() + " after " + step_name[step]);
        }
    int status = 0;
    if (stale.empty()) {
        std::fprintf(out, "Verdict: every station saw every change at once.\n");
    } else {
        std::fprintf(out, "Verdict: a station saw stale contents or a stale length:\n");
        for (const std::string& one : stale) std::fprintf(out, "  %s.\n", one.c_str());
        std::fprintf(
            out,
            "Its client answers reads from a cache of its own: the figures of the loads 1\n"
            "and 2 there are the cache's, not the server's.\n");
        status = 1;
    }
    std::fflush(out);
    meeting.finish();
    return status;
}
