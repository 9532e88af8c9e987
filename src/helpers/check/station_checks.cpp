/*
 * Finds out whether a byte-range lock held by one station keeps the others out. Each station locks
 * the first bytes of a probe file of its own, then tries those bytes and a free range in every
 * other station's file. The messages "held" and "tried" work as barriers: nobody tries before all
 * have reported their lock, and nobody lets go before all have reported their tries. Each station
 * then works out the verdict from everyone's reports, not only from its own.
 */
#include "helpers/check/station_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/check/meeting.h"
#include "helpers/check/station_report.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/own_files.h"
#include "platform/regular_files.h"

namespace {

// ---- locks ----

constexpr int32_t lock_length = 4;
constexpr int32_t held_offset = 0;
// Beside the held bytes each trying station has four bytes of its own that
// nobody holds, so that two stations trying at once never meet there.
int32_t free_offset(size_t trying) {
    // Station 0 gets bytes 4-7 and station 1 bytes 8-11; bytes 0-3 are the held ones.
    return lock_length * (1 + static_cast<int32_t>(trying));
}

std::string range_text(int32_t offset) {
    return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + lock_length - 1);
}

const char* answer_word(int answer) {
    // Any value but 0 and 1 means that the lock call gave neither answer, which is kept apart from
    // a refusal.
    return answer == 0 ? "granted" : answer == 1 ? "refused" : "unavailable";
}

std::string upper(const std::string& word) {
    std::string text = word;
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

std::string judged(const std::string& answer, const char* must) {
    if (answer == must) return answer + " (as it must be)";
    // An answer "granted" where "refused" is due becomes "GRANTED  ** MUST BE REFUSED **", so that
    // it stands out among the good lines.
    return upper(answer) + "  ** MUST BE " + upper(must) + " **";
}

}  // namespace

// Returns 0 when the locks exclude each other, 1 when they do not or do not work, and 2 when the
// check could not be carried out. The early returns rely on the destructor of the meeting to
// remove this station's files.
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
    const int probe = meeting.create("probe", probe_path);
    if (probe < 0) return 2;
    // The offset after the last station's range is also the size needed: two stations give 4 * (1
    // + 2) = 12 bytes, so every range that is tried lies inside the file.
    const std::string room(static_cast<size_t>(free_offset(members.size())), '\0');
    if (write(probe, room.data(), room.size()) != static_cast<ssize_t>(room.size())) {
        std::fprintf(err, "vexbench-check: cannot write %s: %s\n", probe_path.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // The write left the offset at the end of the file, and try_lock_region is given a length but
    // no offset, so this seek is what puts the lock on bytes 0-3.
    seek_to(probe, held_offset);
    const int own = try_lock_region(probe, lock_length);
    std::vector<std::string> held;
    // The lock must be tried before this goes out, because the others begin their tries once they
    // have read it. A lock that was not granted is reported too and does not stop the check.
    if (!meeting.put("held", std::string("own ") + answer_word(own) + "\n") ||
        !meeting.wait_for_others("held", held))
        return 2;
    // wait_for_others leaves this station out, so its own answer is filled in for the loops over
    // all members below.
    held[self] = std::string("own ") + answer_word(own);

    std::string tried;
    for (size_t i = 0; i < members.size(); ++i) {
        // A station learns nothing from its own file: POSIX record locks do not conflict within
        // one process, and closing a second descriptor of the file would drop the lock being held.
        if (i == self) continue;
        std::string path;
        if (!meeting.wait_for_path(i, "probe", path)) return 2;
        const int file = open_regular_file(path.c_str(), O_RDWR, false);
        std::string on_held = "unopenable", on_free = "unopenable";
        if (file >= 0) {
            on_held = answer_word(probe_region_at(file, held_offset, lock_length));
            on_free = answer_word(probe_region_at(file, free_offset(self), lock_length));
            close(file);
        } else {
            std::fprintf(err, "vexbench-check: cannot open %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
        // Four words separated by spaces, the form that the verdict below takes apart again; a
        // file that did not open still gets its line, with "unopenable" twice.
        tried += "tried " + members[i].id() + " " + on_held + " " + on_free + "\n";
    }
    std::vector<std::string> tries;
    if (!meeting.put("tried", tried) || !meeting.wait_for_others("tried", tries)) return 2;
    tries[self] = tried;
    // Every other station has tried this one's bytes and closed the file;
    // the close lets the lock go. The file goes with the others at the end.
    meeting.close_file(probe_path);

    // What all of them saw, in the order they agree on, and the verdict: the
    // same on every station, whatever path each has to the directory.
    show_members(meeting, "", out);
    std::vector<std::string> grants, faults;
    bool unopened = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::vector<std::string> lines = lines_of(held[i]);
        const std::vector<std::string> words = words_of(lines.empty() ? "" : lines[0]);
        // The text came from another station's file, so a missing or odd line becomes "unknown"
        // and counts as a fault, and ascii_shown stands before whatever is printed of it.
        const std::string answer = words.size() == 2 ? words[1] : "unknown";
        std::fprintf(out, "  %s holds %s of its probe file: %s\n", members[i].shown().c_str(),
                     range_text(held_offset).c_str(),
                     judged(ascii_shown(answer), "granted").c_str());
        if (answer != "granted")
            faults.push_back(members[i].shown() + " could not hold " + range_text(held_offset) +
                             " of its own probe file (" + ascii_shown(answer) + ")");
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& who = members[i].shown();
        for (const std::string& line : lines_of(tries[i])) {
            const std::vector<std::string> words = words_of(line);
            const int owner = words.size() == 4 ? member_with_id(meeting, words[1]) : -1;
            if (owner < 0) {
                faults.push_back(who + " reported what cannot be read: " + ascii_shown(line));
                continue;
            }
            const std::string& whom = members[static_cast<size_t>(owner)].shown();
            const std::string on_held = ascii_shown(words[2]), on_free = ascii_shown(words[3]);
            // The trying station used its own index for the free range; i is that same index,
            // because all stations agree on the order of members.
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
                // Only a grant of held bytes shows that exclusion fails; "unavailable" shows that
                // locking does not work, and goes to the faults.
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
    // A grant outweighs the faults: with both present the verdict lists only the grants and the
    // status is 1, even if some probe file could not be opened.
    if (!grants.empty()) {
        std::fprintf(out,
                     "Verdict: byte-range locks do NOT exclude each other between stations:\n");
        for (const std::string& grant : grants) std::fprintf(out, "  %s.\n", grant.c_str());
        std::fprintf(out, "The data base load would corrupt its shared files here.\n");
        status = 1;
    } else if (!faults.empty()) {
        std::fprintf(out, "Verdict: byte-range locks do not work between stations:\n");
        for (const std::string& fault : faults) std::fprintf(out, "  %s.\n", fault.c_str());
        // A probe file that did not open leaves the question unanswered, hence 2 rather than 1.
        status = unopened ? 2 : 1;
    } else {
        std::fprintf(out, "Verdict: byte-range locks exclude each other between the %d stations.\n",
                     stations);
    }
    // finish may wait up to the timeout for the other stations, so the verdict is flushed before
    // it.
    std::fflush(out);
    meeting.finish();
    return status;
}
