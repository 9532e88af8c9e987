/*
 * Calls write(2) in a loop, moving past what each call stored, until no bytes are left or a call
 * fails.
 */
#include "platform/whole_writes.h"

#include <unistd.h>

#include <cerrno>

bool write_all(int descriptor, const void* bytes, size_t count, size_t& stored) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t put = write(descriptor, next, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Asking again after a write of 0 could loop forever, so it ends as a full disk.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        next += put;
        stored += static_cast<size_t>(put);
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool write_all(int descriptor, const void* bytes, size_t count) {
    size_t stored = 0;
    return write_all(descriptor, bytes, count, stored);
}
