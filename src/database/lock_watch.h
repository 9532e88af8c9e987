// While the build or the data base load works, the station watches whether
// byte-range locks keep the stations apart, and says so at once when they
// do not: a line beginning "Warning: byte-range locks" at row 22 from
// column 10, a row that neither screen uses, which stays for the rest of the
// action (the run frame blanks only rows 16 to 20) and goes into every
// precise record of the action from then on.
//
// Two ways to find it out:
//   - at the start, the type of the file system that holds the index file:
//     on a client known to keep locks to itself (sshfs, smbnetfs, davfs2 ...)
//     the warning of the mounts module stands at once, even on a station
//     alone;
//   - while the work runs, the stations' beacons (platform/lock_beacon.h):
//     a few times a minute the station tries the others' with one
//     non-blocking request each, and a request that another station's held
//     lock did not keep out brings "Warning: byte-range locks do not exclude
//     between the stations.".
//
// None of it happens inside the counted work: the load tends the watch
// between two iterations, once the next renewal or look is due, which it
// tells by comparing its recorder's last look at the clock with due_ns();
// the build every so many nodes. What the watch costs is left out
// of the step latencies and the build's span (spent_ns).
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/lock_beacon.h"
#include "platform/mounts.h"

// How often a station renews its heartbeat and looks at the others', in
// nanoseconds of the monotonic clock.
struct LockWatchTiming {
    int64_t renew_ns;    // a heartbeat every few seconds
    int64_t look_ns;     // a look a few times a minute
    int64_t confirm_ns;  // the next look after a grant, once its owner has renewed
    int64_t stale_ns;    // a heartbeat older than this is a station gone
};
// The program's own timing.
extern const LockWatchTiming lock_watch_timing;
// For tests: other times (nullptr: the program's own again).
void set_lock_watch_timing_for_tests(const LockWatchTiming* timing);

constexpr const char* lock_warning_of_beacons =
    "Warning: byte-range locks do not exclude between the stations.";
constexpr int16_t lock_warning_row = 22;
constexpr int16_t lock_warning_column = 10;
// Said in the warning's place, with the beacon's name, when the beacon file
// stays in the directory after the work (a client that would not remove it).
constexpr const char* beacon_left_message = "Cannot delete lock beacon: ";

class LockWatch {
  public:
    // The watch over the data base files (both are left alone by the look):
    // the type of the index file's file system is looked up, and a client
    // known to keep its locks shows its warning at once. Every warning it
    // shows goes into the action's outcome too.
    LockWatch(const char* index_name, const char* data_name, ActionOutcome& outcome);
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // The work begins: the warning shown again if there is one, the beacon
    // raised, and a first look at the others'.
    void begin();
    // The work stops (the run's end, an error, the build's end): the beacon
    // is removed; one that stays is said at the warning's place (and kept
    // among the action's messages).
    void end();
    // The monotonic time from which on tend has something to do; far in the
    // future while no work runs.
    int64_t due_ns() const { return due_ns_; }
    // Renews the heartbeat and, when it is time, looks at the others'.
    void tend();

    // The warning that stands, or nullptr.
    const char* warning() const { return warning_[0] != '\0' ? warning_ : nullptr; }
    // What the watch has taken since it was made, on the monotonic clock.
    int64_t spent_ns() const { return spent_ns_; }

  private:
    void look(int64_t now_ns);
    void show();
    void set_due();

    // The directory of the index file, where the beacons stand.
    char directory_[4096];
    LockBeacon beacon_;
    ActionOutcome& outcome_;
    char warning_[lock_warning_limit + 1] = "";
    bool working_ = false;
    int64_t next_renew_ns_ = 0;
    int64_t next_look_ns_ = 0;
    int64_t due_ns_;
    int64_t spent_ns_ = 0;
};
