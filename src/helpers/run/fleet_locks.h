// Whether byte-range locks exclude between the stations of a fleet run,
// tried before the data base is built or loaded: every station holds a lock
// on a probe file of its own in its directory, then asks, with one
// non-blocking request each, for the locks of every other station's probe
// file under the same name in its own directory. Where the stations share a
// directory of one server, every such request must be refused; one that is
// granted means the data base load would corrupt its files there. A probe
// file that a station does not find lies in another directory (another
// share): the two do not share a data base either.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/own_files.h"

// One station's part: its own probe file, held locked from raise() to
// lower(), and its tries of the others'.
class LockProbeFile {
  public:
    LockProbeFile() = default;
    ~LockProbeFile();
    LockProbeFile(const LockProbeFile&) = delete;
    LockProbeFile& operator=(const LockProbeFile&) = delete;

    // Makes the probe file ".vexbench-fleetlock_<run>_<rank>_..." in the
    // current directory and locks its first bytes. False (with the reason)
    // when it cannot be made or locked.
    bool raise(const std::string& run, int rank, std::string& problem);
    const std::string& name() const { return name_; }
    // Removes the file, then lets its lock go.
    void lower();

  private:
    OwnFile file_;
    std::string name_;
};

// What one station found of the others' probe files.
struct ProbeTries {
    std::vector<std::string> granted;  // their locks were granted: no exclusion
    std::vector<std::string> missing;  // not in this station's directory
    std::vector<std::string> refused;  // as they must be
    std::vector<std::string> failed;   // no answer: locking not available
};
// Tries the locks of the named probe files, this station's own left out. A
// name not found is looked for again for up to `patience_ms`: a client that
// caches lookups may not see another's new file at once.
ProbeTries try_probe_files(const std::vector<std::string>& names, const std::string& own,
                           int patience_ms = 1000);

nlohmann::json tries_json(const ProbeTries& tries);
ProbeTries tries_from_json(const nlohmann::json& message);

// One station as the test station heard it: the probe it raised (or why it
// could not), the lock warning its mount gives, and its tries.
struct StationLocks {
    int rank = 0;
    std::string probe;
    std::string problem;
    std::string warning;
    ProbeTries tries;
};

enum class LockVerdict {
    exclude,         // every station that sees another's probe was refused its lock
    do_not_exclude,  // a lock was granted twice, or a station cannot lock at all
    not_shared,      // no station sees another's probe: no directory is shared
};

struct LockFindings {
    LockVerdict verdict = LockVerdict::exclude;
    std::vector<std::string> lines;  // what each station found, in words
    bool some_apart = false;         // a station did not see another's probe
};

LockFindings judge_locks(const std::vector<StationLocks>& stations);

// "exclude", "do not exclude", "not shared": the verdict in the records.
const char* verdict_word(LockVerdict verdict);
// The verdict as vexbench-run says it.
std::string verdict_text(const LockFindings& findings, size_t stations);
