#include "database/lock_watch.h"

#include <cstdio>

#include "console/console.h"
#include "platform/monotonic_clock.h"
#include "platform/path_parts.h"
#include "platform/text.h"

namespace {

constexpr int64_t second_ns = 1'000'000'000;
constexpr int64_t never_ns = INT64_MAX;

}  // namespace

// A heartbeat every 2 s, a look every 15 s (four a minute). A grant waits
// for its owner's next heartbeat, so the look after it comes at 5 s. An
// iteration may wait ten seconds in the retrying lock without a heartbeat,
// so a beacon counts as left behind only after 30 s.
const LockWatchTiming lock_watch_timing = {2 * second_ns, 15 * second_ns, 5 * second_ns,
                                           30 * second_ns};

namespace {

const LockWatchTiming* timing = &lock_watch_timing;

// The directory the named file lies in, into the buffer.
const char* directory_into(const char* name, char* directory, size_t room) {
    copy_text(directory, room, directory_of(name).c_str());
    return directory;
}

}  // namespace

void set_lock_watch_timing_for_tests(const LockWatchTiming* test_timing) {
    timing = test_timing != nullptr ? test_timing : &lock_watch_timing;
}

LockWatch::LockWatch(const char* index_name, const char* data_name, ActionOutcome& outcome)
    : beacon_(directory_into(index_name, directory_, sizeof directory_)),
      outcome_(outcome),
      due_ns_(never_ns) {
    const int64_t start_ns = monotonic_ns();
    beacon_.leave_alone(index_name);
    beacon_.leave_alone(data_name);
    if (lock_warning_for_path(directory_, warning_, sizeof warning_)) show();
    spent_ns_ += monotonic_ns() - start_ns;
}

LockWatch::~LockWatch() {
    end();
}

void LockWatch::show() {
    show_warning(outcome_, lock_warning_row, lock_warning_column, warning_);
}

void LockWatch::begin() {
    const int64_t start_ns = monotonic_ns();
    if (warning() != nullptr) show();
    working_ = true;
    beacon_.raise();
    next_renew_ns_ = start_ns + timing->renew_ns;
    next_look_ns_ = start_ns;
    look(start_ns);
    set_due();
    spent_ns_ += monotonic_ns() - start_ns;
}

void LockWatch::end() {
    if (!working_) return;
    const int64_t start_ns = monotonic_ns();
    working_ = false;
    if (!beacon_.lower())
        show_message(outcome_, lock_warning_row, lock_warning_column, beacon_left_message,
                     beacon_.name());
    set_due();
    spent_ns_ += monotonic_ns() - start_ns;
}

void LockWatch::tend() {
    if (!working_) return;
    const int64_t now_ns = monotonic_ns();
    // A look compares the others' heartbeats with this station's own, so
    // the own one is renewed right before it.
    if (now_ns >= next_renew_ns_ || now_ns >= next_look_ns_) {
        beacon_.renew();
        next_renew_ns_ = now_ns + timing->renew_ns;
    }
    if (now_ns >= next_look_ns_) look(now_ns);
    set_due();
    spent_ns_ += monotonic_ns() - now_ns;
}

void LockWatch::look(int64_t now_ns) {
    // Once the warning stands there is nothing more to find out; the beacon
    // stays for the others to try.
    if (warning() != nullptr) {
        next_look_ns_ = never_ns;
        return;
    }
    switch (beacon_.look(timing->stale_ns)) {
        case BeaconLook::not_excluded:
            std::snprintf(warning_, sizeof warning_, "%s", lock_warning_of_beacons);
            show();
            next_look_ns_ = never_ns;
            break;
        case BeaconLook::unconfirmed:
            next_look_ns_ = now_ns + timing->confirm_ns;
            break;
        case BeaconLook::excluded:
            next_look_ns_ = now_ns + timing->look_ns;
            break;
    }
}

void LockWatch::set_due() {
    due_ns_ =
        !working_ ? never_ns : (next_renew_ns_ < next_look_ns_ ? next_renew_ns_ : next_look_ns_);
}
