#include "platform/lock_beacon.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/own_files.h"
#include "platform/regular_files.h"
#include "platform/station_identity.h"

namespace {

constexpr char name_start[] = ".vexbench-beacon_";
constexpr size_t name_start_length = sizeof name_start - 1;
constexpr size_t random_digits = 16;
constexpr off_t held_length = 4;  // bytes 0-3
// A heartbeat is a few short lines; anything longer is not one.
constexpr size_t heartbeat_room = 512;

// The beacons this process keeps, so that a beacon file that names this
// process and is none of them is known for a leftover of it.
constexpr int own_room = 8;
const LockBeacon* own_beacons[own_room] = {};

void note_own(const LockBeacon* beacon) {
    for (const LockBeacon*& slot : own_beacons)
        if (slot == nullptr) {
            slot = beacon;
            return;
        }
}

void forget_own(const LockBeacon* beacon) {
    for (const LockBeacon*& slot : own_beacons)
        if (slot == beacon) slot = nullptr;
}

bool own_path(const char* path) {
    for (const LockBeacon* beacon : own_beacons)
        if (beacon != nullptr && beacon->raised() && std::strcmp(beacon->path(), path) == 0)
            return true;
    return false;
}

bool is_beacon_name(const char* name) {
    if (std::strncmp(name, name_start, name_start_length) != 0) return false;
    const char* digits = name + name_start_length;
    if (std::strlen(digits) != random_digits) return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
    return true;
}

int64_t stamp_ns(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// One non-blocking request for bytes 0-3 of the file, EINTR asked again.
// An open file description lock, like every lock of the program: it belongs
// to this open of the file, not to the process.
int request(int file, short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = held_length;
    range.l_pid = 0;
    int result;
    do {
        result = fcntl(file, F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    return result;
}

struct Heartbeat {
    char host[80];
    long pid;
    char machine[64];
    unsigned long long beat;
};

// "key value\n" at `at`, the value copied into `out`; `at` moves past it.
bool take_line(const char*& at, const char* key, char* out, size_t room) {
    const size_t key_length = std::strlen(key);
    if (std::strncmp(at, key, key_length) != 0 || at[key_length] != ' ') return false;
    const char* value = at + key_length + 1;
    const char* end = std::strchr(value, '\n');
    if (end == nullptr || end == value || static_cast<size_t>(end - value) >= room) return false;
    std::memcpy(out, value, static_cast<size_t>(end - value));
    out[end - value] = '\0';
    at = end + 1;
    return true;
}

bool whole_number(const char* text, unsigned long long& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// The heartbeat as it stands in the file now; false when it is none (torn,
// planted, or not yet written).
bool read_heartbeat(int file, Heartbeat& heartbeat) {
    char text[heartbeat_room + 1];
    ssize_t got;
    do {
        got = pread(file, text, heartbeat_room, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 || static_cast<size_t>(got) >= heartbeat_room) return false;
    text[got] = '\0';
    if (std::strlen(text) != static_cast<size_t>(got)) return false;
    const char* at = text;
    char value[80];
    unsigned long long number = 0;
    if (std::strncmp(at, "vexbench lock beacon\n", 21) != 0) return false;
    at += 21;
    if (!take_line(at, "host", heartbeat.host, sizeof heartbeat.host)) return false;
    if (!take_line(at, "pid", value, sizeof value) || !whole_number(value, number) || number == 0 ||
        number > INT_MAX)
        return false;
    heartbeat.pid = static_cast<long>(number);
    if (!take_line(at, "machine", heartbeat.machine, sizeof heartbeat.machine)) return false;
    if (!take_line(at, "beat", value, sizeof value) || !whole_number(value, heartbeat.beat))
        return false;
    if (!take_line(at, "time", value, sizeof value) || !whole_number(value, number)) return false;
    return std::strcmp(at, "end\n") == 0;
}

bool same_owner(const Heartbeat& a, const Heartbeat& b) {
    return a.pid == b.pid && std::strcmp(a.host, b.host) == 0 &&
           std::strcmp(a.machine, b.machine) == 0;
}

}  // namespace

LockBeacon::LockBeacon(const char* directory)
    : host_(station_host()), machine_(station_machine()), pid_(static_cast<long>(getpid())) {
    std::snprintf(directory_, sizeof directory_, "%s", directory);
}

LockBeacon::~LockBeacon() {
    lower();
    forget_own(this);
}

void LockBeacon::leave_alone(const char* path) {
    struct stat info;
    if (untouchable_count_ >= untouchable_room || stat(path, &info) != 0) return;
    untouchable_[untouchable_count_++] = {info.st_dev, info.st_ino};
}

bool LockBeacon::left_alone(dev_t device, ino_t inode) const {
    for (int i = 0; i < untouchable_count_; ++i)
        if (untouchable_[i].device == device && untouchable_[i].inode == inode) return true;
    return false;
}

bool LockBeacon::raise() {
    if (raised()) return true;
    // Read by every other station (0644 less the umask), written by its
    // owner alone; noted for a signal before the file exists.
    OwnFile made;
    const bool created = create_own_file(directory_, name_start, "", made, OnSignal::removed, 0644);
    if (!created || made.path.size() >= sizeof path_) {
        if (created) {
            close_own_file(made);
            remove_own_file(made);
        }
        path_[0] = '\0';
        name_ = path_;
        return false;
    }
    own_ = made;
    std::memcpy(path_, made.path.c_str(), made.path.size() + 1);
    name_ = path_ + std::strlen(directory_) + 1;
    beat_ = 0;
    note_own(this);
    // The lock before the first heartbeat: a heartbeat that another station
    // can read always stands under a held lock.
    if (request(own_.descriptor, F_WRLCK) != 0 || !write_heartbeat()) {
        lower();
        return false;
    }
    return true;
}

bool LockBeacon::write_heartbeat() {
    ++beat_;
    char text[heartbeat_room];
    const int length = std::snprintf(
        text, sizeof text,
        "vexbench lock beacon\nhost %s\npid %ld\nmachine %s\nbeat %020llu\ntime %020lld\nend\n",
        host_.c_str(), pid_, machine_.c_str(), static_cast<unsigned long long>(beat_),
        static_cast<long long>(time(nullptr)));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return false;
    ssize_t put;
    do {
        put = pwrite(own_.descriptor, text, static_cast<size_t>(length), 0);
    } while (put < 0 && errno == EINTR);
    if (put != length) return false;
    struct stat info;
    if (fstat(own_.descriptor, &info) == 0) own_stamp_ns_ = stamp_ns(info.st_mtim);
    return true;
}

void LockBeacon::renew() {
    if (raised()) write_heartbeat();
}

bool LockBeacon::lower() {
    if (!raised()) return true;
    // The name goes first and the lock with the close after it: while the
    // file can still be found, its lock is held. smbnetfs removes no file
    // that is open on the station: there the lock goes first, and another
    // station that is granted it in the moment before the name goes waits in
    // vain for a renewal.
    bool gone = remove_own_file(own_, WhileBusy::give_up);
    close_own_file(own_);
    if (!gone) gone = remove_own_file(own_);
    own_ = OwnFile();
    forget_own(this);
    return gone;
}

LockBeacon::Pending* LockBeacon::pending_for(const char* name, dev_t device, ino_t inode) {
    for (int i = 0; i < pending_count_; ++i) {
        Pending& p = pending_[i];
        if (p.device == device && p.inode == inode && std::strcmp(p.name, name) == 0) return &p;
    }
    return nullptr;
}

BeaconLook LockBeacon::look(int64_t stale_ns) {
    // Ages are told by the server's stamps: this station's own last
    // heartbeat against the others'. Without a beacon of its own the station
    // has only its own clock to go by.
    int64_t reference_ns = own_stamp_ns_;
    if (!raised()) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        reference_ns = stamp_ns(now);
    }
    for (int i = 0; i < pending_count_; ++i) pending_[i].seen = false;
    bool confirmed = false, waiting = false;
    DIR* dir = opendir(directory_);
    if (dir != nullptr) {
        while (const dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (!is_beacon_name(name) || (raised() && std::strcmp(name, name_) == 0)) continue;
            char path[sizeof path_];
            const int length = std::snprintf(path, sizeof path, "%s/%s", directory_, name);
            if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
            struct stat named;
            if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode)) continue;
            if (left_alone(named.st_dev, named.st_ino)) continue;
            const int file = open_regular_file(path, O_RDONLY, false);
            if (file < 0) continue;
            struct stat info;
            Heartbeat heartbeat;
            if (fstat(file, &info) != 0 || info.st_dev != named.st_dev ||
                info.st_ino != named.st_ino || !read_heartbeat(file, heartbeat)) {
                close(file);
                continue;
            }
            // Another beacon of this very process is no other station's.
            if (own_path(path)) {
                close(file);
                continue;
            }
            // This very process counts as gone too: a beacon of its own that
            // it no longer keeps is one it could not remove when it lowered it.
            if (machine_ == heartbeat.machine && station_process_gone(heartbeat.pid)) {
                close(file);
                remove_left_file(path, {info.st_dev, info.st_ino});
                continue;
            }
            if (stamp_ns(info.st_mtim) + stale_ns < reference_ns) {
                close(file);
                continue;
            }
            if (Pending* pending = pending_for(name, info.st_dev, info.st_ino)) {
                pending->seen = true;
                if (heartbeat.beat > pending->beat) {
                    confirmed = true;
                } else {
                    waiting = true;
                }
                close(file);
                continue;
            }
            // The one request. A grant is let go at once, and the heartbeat
            // read again: only a renewal after this reading confirms it.
            if (request(file, F_RDLCK) == 0) {
                request(file, F_UNLCK);
                Heartbeat after;
                if (read_heartbeat(file, after) && same_owner(after, heartbeat) &&
                    pending_count_ < pending_room) {
                    Pending& pending = pending_[pending_count_++];
                    // A beacon's name (checked above) is far shorter than the room.
                    const size_t name_length = strnlen(name, sizeof pending.name - 1);
                    std::memcpy(pending.name, name, name_length);
                    pending.name[name_length] = '\0';
                    pending.device = info.st_dev;
                    pending.inode = info.st_ino;
                    pending.beat = after.beat;
                    pending.seen = true;
                    waiting = true;
                }
            }
            close(file);
        }
        closedir(dir);
    }
    // A grant whose beacon is gone or stale is forgotten: its owner ended
    // without a renewal after it.
    int kept = 0;
    for (int i = 0; i < pending_count_; ++i)
        if (pending_[i].seen) pending_[kept++] = pending_[i];
    pending_count_ = kept;
    if (confirmed) return BeaconLook::not_excluded;
    return waiting ? BeaconLook::unconfirmed : BeaconLook::excluded;
}
