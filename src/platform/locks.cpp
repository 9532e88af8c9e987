#include "platform/locks.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/faults.h"
#include "platform/monotonic_clock.h"

namespace {

constexpr int lock_retries = 10;

int64_t waited_ns = 0;
constexpr int retry_wait_hundredths = 100;

enum class Answer { granted, held_elsewhere, unavailable };

// One non-blocking request for the range from the handle's current position.
// F_OFD_SETLKW is never used: it has no deadlock detection, and a station
// must give up after its retries rather than hang.
Answer request(FileHandle handle, int32_t length, short type, FileOpKind kind) {
    if (length <= 0) {
        // fcntl reads a length of 0 as "to the end of the file and beyond"
        // and a negative one as the bytes before the position; neither is a
        // range the program means.
        errno = EINVAL;
        return Answer::unavailable;
    }
    for (;;) {
        if (fault_strikes(kind)) break;
        struct flock range = {};
        range.l_type = type;
        range.l_whence = SEEK_CUR;  // the kernel takes the handle's own position
        range.l_start = 0;
        range.l_len = length;
        range.l_pid = 0;  // required for open file description locks
        if (fcntl(handle, F_OFD_SETLK, &range) == 0) return Answer::granted;
        if (errno != EINTR) break;
        // A signal interrupted the request: ask again, it was not refused.
    }
    if (errno == EAGAIN || errno == EACCES) return Answer::held_elsewhere;
    // ENOLCK, EINVAL, EOPNOTSUPP, ENOSYS, EBADF and anything unforeseen: the
    // file system cannot lock this file, and waiting will not change that.
    return Answer::unavailable;
}

}  // namespace

int lock_region(FileHandle handle, int32_t length) {
    Answer answer = request(handle, length, F_WRLCK, op_lock);
    if (answer != Answer::held_elsewhere) return answer == Answer::granted ? 0 : -1;
    // The station may sit here for ten seconds: what it has shown so far
    // must be on the screen while it waits.
    if (ConsoleDevice* device = installed_console_device()) device->flush();
    const int64_t waiting_since = monotonic_ns();
    for (int retry = 0; retry < lock_retries && answer == Answer::held_elsewhere; ++retry) {
        current_clock().sleep_hundredths(retry_wait_hundredths);
        answer = request(handle, length, F_WRLCK, op_lock);
    }
    waited_ns += monotonic_ns() - waiting_since;
    if (answer == Answer::granted) return 0;
    if (answer == Answer::held_elsewhere) errno = EDEADLK;
    return -1;
}

int64_t lock_waiting_ns() {
    return waited_ns;
}

int unlock_region(FileHandle handle, int32_t length) {
    return request(handle, length, F_UNLCK, op_unlock) == Answer::granted ? 0 : -1;
}

namespace {

int try_region(FileHandle handle, int32_t length, short type) {
    switch (request(handle, length, type, op_lock)) {
        case Answer::granted:
            return 0;
        case Answer::held_elsewhere:
            return 1;
        case Answer::unavailable:
            break;
    }
    return -1;
}

}  // namespace

int try_read_lock_region(FileHandle handle, int32_t length) {
    return try_region(handle, length, F_RDLCK);
}

int try_lock_region(FileHandle handle, int32_t length) {
    return try_region(handle, length, F_WRLCK);
}

int probe_region_at(FileHandle handle, int32_t offset, int32_t length, bool read_lock) {
    seek_to(handle, offset);
    const int answer = try_region(handle, length, read_lock ? F_RDLCK : F_WRLCK);
    if (answer == 0) {
        seek_to(handle, offset);
        unlock_region(handle, length);
    }
    return answer;
}
