#include "platform/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int open_regular_file(const char* name, int system_flags, bool follow_link) {
    // Close-on-exec keeps descriptors out of anything that a library or a
    // helper starts (a lock probe's child, an MPI rank's daemons).
    int mode = system_flags | O_CLOEXEC | O_NONBLOCK;
    if (!follow_link) mode |= O_NOFOLLOW;
    int descriptor;
    do {
        descriptor = open(name, mode, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return -1;
    // The check is made on the open descriptor, so nothing can be swapped in
    // between it and the use of the file.
    struct stat info;
    int error = 0;
    if (fstat(descriptor, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    if (error != 0) {
        close(descriptor);
        errno = error;
        return -1;
    }
    // Transfers wait as they always do: non-blocking was for the open alone.
    if ((system_flags & O_NONBLOCK) == 0) {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    }
    return descriptor;
}

int reopen_open_file(int descriptor, int system_flags) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    int again;
    do {
        again = open(path, system_flags | O_CLOEXEC);
    } while (again < 0 && errno == EINTR);
    return again;
}

bool read_regular_file(const char* name, std::string& contents, size_t limit) {
    contents.clear();
    const int file = open_regular_file(name, O_RDONLY, false);
    if (file < 0) return false;
    char chunk[4096];
    int error = 0;
    for (;;) {
        const ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) break;
        if (contents.size() + static_cast<size_t>(got) > limit) {
            error = EFBIG;
            break;
        }
        contents.append(chunk, static_cast<size_t>(got));
    }
    close(file);
    if (error != 0) errno = error;
    return error == 0;
}
