#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/regular_files.h"

bool commit_to_storage(int descriptor) {
    int result;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL || errno == EROFS || errno == ENOSYS;
}

FileHandle open_file(const char* name, unsigned flags, Sharing sharing) {
    (void)sharing;  // no deny modes on Linux: every open shares the file
    if (fault_strikes(op_open)) return -1;
    int mode = (flags & open_read_write) != 0 ? O_RDWR : O_RDONLY;
    if ((flags & open_create) != 0) mode |= O_CREAT;
    if ((flags & open_truncate) != 0) mode |= O_TRUNC;
    if ((flags & open_new) != 0) mode |= O_EXCL;
    // Only an open that cannot change the file may go where a link points.
    const bool changes_file = (flags & (open_read_write | open_create | open_truncate)) != 0;
    return open_regular_file(name, mode, !changes_file);
}

int32_t seek_to(FileHandle handle, int32_t offset) {
    if (fault_strikes(op_seek)) return -1;
    const off_t position = lseek(handle, offset, SEEK_SET);
    // Offsets are 32-bit, so a position that was set is always below 2^31.
    return position < 0 ? -1 : static_cast<int32_t>(position);
}

int32_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    if (fault_strikes(op_read)) return -1;
    ssize_t got;
    do {
        got = read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    if (fault_strikes(op_write)) return -1;
    ssize_t put;
    do {
        put = write(handle, buffer, count);
    } while (put < 0 && errno == EINTR);
    if (put < 0) return -1;
    if (put == 0 && count > 0) {
        // Nothing stored although something was asked: a full disk, to the
        // caller a refused write.
        errno = ENOSPC;
        return -1;
    }
    return static_cast<int32_t>(put);
}

int close_file(FileHandle handle) {
    if (fault_strikes(op_close)) {
        // The close is reported as failed, but the descriptor still goes, so
        // a failing close leaks nothing.
        const int error = errno;
        if (handle >= 0) close(handle);
        errno = error;
        return -1;
    }
    // Closing a handle commits the file to the server: the commit is fsync.
    int result = 0;
    int error = 0;
    if (!commit_to_storage(handle)) {
        result = -1;
        error = errno;
    }
    // On Linux the descriptor is released even when close reports EINTR, so
    // it must not be closed again; EINTR is no failure of the commit.
    if (close(handle) != 0 && errno != EINTR) {
        if (result == 0) error = errno;
        result = -1;
    }
    if (result != 0) errno = error;
    return result;
}

FileHandle duplicate_handle(FileHandle handle) {
    if (fault_strikes(op_duplicate)) return -1;
    // dup, with close-on-exec like every other descriptor of the program.
    return fcntl(handle, F_DUPFD_CLOEXEC, 0);
}

int truncate_file(FileHandle handle, int64_t length) {
    if (fault_strikes(op_write)) return -1;
    int result;
    do {
        result = ftruncate(handle, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -1;
}

int delete_file(const char* name) {
    if (fault_strikes(op_delete)) return -1;
    return unlink(name) == 0 ? 0 : -1;
}

bool file_exists(const char* name) {
    // lstat: a dangling symbolic link still takes the name.
    struct stat info;
    return lstat(name, &info) == 0;
}

int64_t file_length(FileHandle handle) {
    if (fault_strikes(op_seek)) return -1;
    struct stat info;
    if (fstat(handle, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}
