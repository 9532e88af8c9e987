#include "platform/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/random.h"
#include "platform/regular_files.h"
#include "platform/signal_cleanup.h"

namespace {

std::deque<std::string> planned_parts;

// Names tried before giving up: with 64 random bits a second try already
// means that someone plants at the names this program makes.
constexpr int create_attempts = 8;
constexpr int random_bytes = 8;

// smbnetfs answers EBUSY for a while after a close: 50 tries 100 ms apart.
constexpr int removal_attempts = 50;
constexpr auto removal_pause = std::chrono::milliseconds(100);
// How long after its close a file on a FUSE file system is left before its
// removal, so that the client has heard of the close. sshfs, removing files
// right after their close, left a hidden copy of about one in five; 20 ms
// later none of 30.
constexpr int64_t fuse_settle_ns = 100'000'000;

int64_t monotonic_now_ns() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// FUSE_SUPER_MAGIC of the kernel's fuse file system.
constexpr long fuse_magic = 0x65735546;

bool on_fuse(int descriptor) {
    struct statfs info;
    return fstatfs(descriptor, &info) == 0 && static_cast<long>(info.f_type) == fuse_magic;
}

bool path_on_fuse(const std::string& path) {
    struct statfs info;
    return statfs(path.c_str(), &info) == 0 && static_cast<long>(info.f_type) == fuse_magic;
}

void wait_for_fuse_close(const OwnFile& file) {
    if (file.closed_on_fuse_ns == 0) return;
    const int64_t left = file.closed_on_fuse_ns + fuse_settle_ns - monotonic_now_ns();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

}  // namespace

void wait_for_fuse_to_hear_of_close(const char* path) {
    if (path == nullptr || !path_on_fuse(path)) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(fuse_settle_ns));
}

namespace {

// False when the kernel's source failed; `text` then holds what it gave and
// zeros.
bool make_random_part(int bytes, std::string& text) {
    if (!planned_parts.empty()) {
        text = planned_parts.front();
        planned_parts.pop_front();
        return true;
    }
    unsigned char random[32] = {};
    if (bytes > static_cast<int>(sizeof random)) bytes = sizeof random;
    const bool given = kernel_random_bytes(random, static_cast<size_t>(bytes));
    static constexpr char digits[] = "0123456789abcdef";
    text.clear();
    for (int i = 0; i < bytes; ++i) {
        text += digits[random[i] >> 4];
        text += digits[random[i] & 15];
    }
    return given;
}

bool remove_name(const std::string& path, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        if (errno != EBUSY || attempt + 1 == attempts) return false;
        std::this_thread::sleep_for(removal_pause);
    }
    return false;
}

RemovalOrder order_of(OnSignal on_signal) {
    return on_signal == OnSignal::removed_last ? RemovalOrder::last : RemovalOrder::with_the_others;
}

}  // namespace

std::string random_part(int bytes) {
    std::string text;
    make_random_part(bytes, text);
    return text;
}

bool create_own_file(const std::string& directory, const std::string& prefix,
                     const std::string& suffix, OwnFile& file, OnSignal on_signal, mode_t mode) {
    file = OwnFile();
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        std::string part;
        errno = 0;
        if (!make_random_part(random_bytes, part)) {
            if (errno == 0) errno = EIO;
            return false;
        }
        file.path = directory + "/" + prefix + part + suffix;
        // The slot for the signal handler is filled before the file exists.
        if (on_signal != OnSignal::stays)
            file.signal_slot = remove_on_signal(file.path.c_str(), order_of(on_signal));
        int descriptor;
        do {
            descriptor =
                open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0) {
            file.descriptor = descriptor;
            return true;
        }
        const int error = errno;
        forget_on_signal(file.signal_slot);
        file.signal_slot = -1;
        errno = error;
        // A name that exists was planted or is another's: try another. Any
        // other failure is the directory's, and another name would not help.
        if (error != EEXIST) break;
    }
    file.path.clear();
    return false;
}

void close_own_file(OwnFile& file) {
    if (file.descriptor < 0) return;
    const bool fuse = on_fuse(file.descriptor);
    // Linux releases the descriptor even when close says EINTR.
    close(file.descriptor);
    file.descriptor = -1;
    if (fuse) file.closed_on_fuse_ns = monotonic_now_ns();
}

void note_own_file_closed(OwnFile& file) {
    if (path_on_fuse(file.path)) file.closed_on_fuse_ns = monotonic_now_ns();
}

bool remove_own_file(OwnFile& file, WhileBusy while_busy) {
    wait_for_fuse_close(file);
    const bool waits = while_busy == WhileBusy::wait;
    const bool gone = file.path.empty() || remove_name(file.path, waits ? removal_attempts : 1);
    const int error = errno;
    if (gone || waits) {
        forget_on_signal(file.signal_slot);
        file.signal_slot = -1;
    }
    errno = error;
    return gone;
}

namespace {

bool same_file(const struct stat& info, const FileIdentity& identity) {
    return info.st_dev == identity.device && info.st_ino == identity.inode;
}

}  // namespace

bool identify_file(int descriptor, FileIdentity& identity) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

int open_own_file_again(const std::string& path, const FileIdentity& made, int flags) {
    // A truncating open by the name would empty whatever regular file the
    // name holds by then, however shortly before it was looked at: the name
    // is opened without O_TRUNC, and only once it is known to hold this
    // station's file is that very file opened truncated, through its
    // descriptor. Anything else at the name the open refuses untouched.
    const int descriptor = open_regular_file(path.c_str(), flags & ~O_TRUNC, false);
    if (descriptor < 0) return -1;
    struct stat info;
    int error = 0;
    if (fstat(descriptor, &info) != 0) {
        error = errno;
    } else if (!same_file(info, made)) {
        error = ESTALE;
    }
    int opened = descriptor;
    if (error == 0 && (flags & O_TRUNC) != 0) {
        opened = reopen_open_file(descriptor, flags);
        if (opened < 0) error = errno;
        close(descriptor);
    }
    if (error != 0) {
        if (opened >= 0) close(opened);
        errno = error;
        return -1;
    }
    return opened;
}

void remove_left_file(const std::string& path, const FileIdentity& seen) {
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || !same_file(now, seen)) return;
    unlink(path.c_str());
}

void set_random_parts_for_tests(const std::vector<std::string>& parts) {
    planned_parts.assign(parts.begin(), parts.end());
}
