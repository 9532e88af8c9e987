/*
 * Each station raises a locked probe file of its own, then tries the locks of the others' files by
 * name. The tries travel as JSON, and judge_locks turns the tries of all stations into one verdict
 * with lines of explanation. An answer means something only while the file's owner still holds its
 * lock, so a station may lower its probe only after the others have finished trying.
 */
#include "helpers/run/fleet_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/monotonic_clock.h"
#include "platform/regular_files.h"

namespace {

// The bytes each probe holds: one range is enough for a yes or a no.
constexpr int32_t probe_range = 4;
// With the default patience of 1000 ms, a name that stays unseen gets about ten more looks.
constexpr useconds_t look_again_us = 100'000;

// The answer to a read lock on another station's probe file: 0 granted, 1
// refused, -1 no locking; -2 the file is not in this directory.
int try_probe(const std::string& name) {
    // Another station's file: read-only, never through a link, a regular
    // file only; nothing of it is written.
    const int file = open_regular_file(name.c_str(), O_RDONLY, false);
    // Every failure to open gives -2, whatever its cause, and -2 is the one answer that
    // try_probe_files asks for again.
    if (file < 0) return -2;
    // A read lock meets the owner's write lock as a write lock would.
    const int answer = probe_region_at(file, 0, probe_range, true);
    close_file(file);
    return answer;
}

// Ranks 1, 2 and 5 give "ranks 1, 2 and 5", a single 3 gives "rank 3". An empty list would leave a
// bare "ranks ", so the caller checks for that first.
std::string ranks_text(const std::vector<int>& ranks) {
    std::string text = ranks.size() == 1 ? "rank " : "ranks ";
    for (size_t i = 0; i < ranks.size(); ++i) {
        if (i > 0) text += i + 1 == ranks.size() ? " and " : ", ";
        text += std::to_string(ranks[i]);
    }
    return text;
}

// A message that is no object, or has no array under the name, gives an empty list, and elements
// that are not strings are skipped, so an odd message does not throw here.
std::vector<std::string> strings_at(const nlohmann::json& message, const char* name) {
    std::vector<std::string> values;
    if (!message.is_object() || !message.contains(name) || !message[name].is_array()) return values;
    for (const nlohmann::json& value : message[name])
        if (value.is_string()) values.push_back(value.get<std::string>());
    return values;
}

}  // namespace

LockProbeFile::~LockProbeFile() {
    lower();
}

// A probe raised earlier is lowered first, so one object holds at most one file. After a failure
// none is held and name() is empty.
bool LockProbeFile::raise(const std::string& run, int rank, std::string& problem) {
    lower();
    const std::string prefix = ".vexbench-fleetlock_" + run + "_" + std::to_string(rank) + "_";
    if (!create_own_file(".", prefix, "", file_)) {
        problem = "cannot make a lock probe file in its directory: " + failure_reason(errno);
        file_ = OwnFile();
        return false;
    }
    // The others open the bare name in their own directories, so the path before the last slash is
    // cut off. Without a slash, npos + 1 wraps to 0 and the whole path stays.
    name_ = file_.path.substr(file_.path.rfind('/') + 1);
    // The lock call takes no offset, so the position is set to 0 first: the locked bytes 0 to 3
    // must be the ones try_probe asks for.
    seek_to(file_.descriptor, 0);
    if (try_lock_region(file_.descriptor, probe_range) != 0) {
        problem = "cannot lock a probe file in its directory: locking is not available";
        lower();
        return false;
    }
    return true;
}

void LockProbeFile::lower() {
    // An empty path marks that nothing is raised, so a repeated call or the destructor after
    // lower() does nothing.
    if (file_.path.empty()) return;
    // The name goes first: a station that looks finds no file rather than
    // a file whose lock is let go. A client that removes no open file
    // (smbnetfs) has it closed first and removed then.
    const bool gone = remove_own_file(file_, WhileBusy::give_up);
    close_own_file(file_);
    if (!gone) remove_own_file(file_);
    file_ = OwnFile();
    name_.clear();
}

// Each name tried ends in exactly one of the four lists. Only unseen names go into another round;
// the other answers are final.
ProbeTries try_probe_files(const std::vector<std::string>& names, const std::string& own,
                           int patience_ms) {
    ProbeTries tries;
    std::vector<std::string> left;
    for (const std::string& name : names)
        if (name != own && !name.empty()) left.push_back(name);
    // Widened before multiplying: 3000 ms is 3,000,000,000 ns, more than a 32-bit int holds.
    const int64_t give_up = monotonic_ns() + int64_t{patience_ms} * 1'000'000;
    for (;;) {
        std::vector<std::string> unseen;
        for (const std::string& name : left) {
            const int answer = try_probe(name);
            if (answer == -2)
                unseen.push_back(name);
            else if (answer == 0)
                tries.granted.push_back(name);
            else if (answer == 1)
                tries.refused.push_back(name);
            else
                tries.failed.push_back(name);
        }
        left = unseen;
        // The deadline is checked after a whole round, so even a patience of 0 tries every name
        // once.
        if (left.empty() || monotonic_ns() >= give_up) break;
        usleep(look_again_us);
    }
    tries.missing = left;
    return tries;
}

nlohmann::json tries_json(const ProbeTries& tries) {
    return {{"granted", tries.granted},
            {"missing", tries.missing},
            {"refused", tries.refused},
            {"failed", tries.failed}};
}

// The order here must follow the member order of ProbeTries. All four are lists of strings, so a
// swap would compile unnoticed.
ProbeTries tries_from_json(const nlohmann::json& message) {
    return ProbeTries{strings_at(message, "granted"), strings_at(message, "missing"),
                      strings_at(message, "refused"), strings_at(message, "failed")};
}

LockFindings judge_locks(const std::vector<StationLocks>& stations) {
    LockFindings findings;
    std::map<std::string, int> owner;
    for (const StationLocks& station : stations)
        if (!station.probe.empty()) owner[station.probe] = station.rank;
    const auto rank_of = [&owner](const std::string& probe) {
        const auto found = owner.find(probe);
        // A probe name that no station reported shows up as rank -1 in the lines.
        return found == owner.end() ? -1 : found->second;
    };
    bool fault = false;
    size_t refused = 0;
    for (const StationLocks& station : stations) {
        const std::string who = "rank " + std::to_string(station.rank);
        if (!station.warning.empty()) findings.lines.push_back(who + ": " + station.warning);
        if (!station.problem.empty()) {
            fault = true;
            findings.lines.push_back(who + ": " + station.problem);
        }
        for (const std::string& probe : station.tries.granted) {
            fault = true;
            const std::string holder = "rank " + std::to_string(rank_of(probe));
            findings.lines.push_back(who + " was granted the lock that " + holder +
                                     " holds on its probe file");
        }
        for (const std::string& probe : station.tries.failed) {
            fault = true;
            findings.lines.push_back(who +
                                     " could not ask for the lock on the probe file of rank " +
                                     std::to_string(rank_of(probe)) + ": locking is not available");
        }
        refused += station.tries.refused.size();
        std::vector<int> unseen;
        for (const std::string& probe : station.tries.missing) unseen.push_back(rank_of(probe));
        // A missing probe is no fault; it only marks that some stations lie apart.
        findings.some_apart = findings.some_apart || !unseen.empty();
        if (!unseen.empty())
            findings.lines.push_back(who + " does not see the probe file of " + ranks_text(unseen) +
                                     ": another directory");
    }
    // One fault outweighs any number of refusals. If ranks 1 and 2 share a directory and rank 0
    // lies apart, two tries are refused and the rest are missing: the verdict is exclude, with
    // some_apart set.
    findings.verdict = fault          ? LockVerdict::do_not_exclude
                       : refused == 0 ? LockVerdict::not_shared
                                      : LockVerdict::exclude;
    return findings;
}

const char* verdict_word(LockVerdict verdict) {
    switch (verdict) {
        case LockVerdict::exclude:
            return "exclude";
        case LockVerdict::do_not_exclude:
            return "do not exclude";
        case LockVerdict::not_shared:
            break;
    }
    return "not shared";
}

// some_apart narrows the wording of the exclude verdict alone, since stations that see no common
// directory were not tested against each other.
std::string verdict_text(const LockFindings& findings, size_t stations) {
    const std::string all = "the " + std::to_string(stations) + " stations";
    switch (findings.verdict) {
        case LockVerdict::exclude:
            return "byte-range locks exclude between " +
                   (findings.some_apart ? "the stations that share a directory" : all);
        case LockVerdict::do_not_exclude:
            return "byte-range locks do NOT exclude between " + all +
                   ": the data base load would corrupt its shared files";
        case LockVerdict::not_shared:
            break;
    }
    return "byte-range locks not tried: no two of " + all + " share a directory";
}
