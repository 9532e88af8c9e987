// File handles over POSIX descriptors. Every transfer the program names is
// exactly one system call on the descriptor (no buffered layer, no pread in
// place of seek and read), so that what a benchmark times is what the
// server sees.
#pragma once

#include <cstdint>

using FileHandle = int;  // -1 stands for failure

// Flags for open_file; combine with |.
enum OpenFlag : unsigned {
    open_read_write = 1u << 0,
    open_binary = 1u << 1,  // the only mode there is; accepted for clarity
    open_create = 1u << 2,  // a missing file is made (mode 0666 less the umask)
    open_truncate = 1u << 3,
    open_new = 1u << 4,  // with open_create: refused (errno EEXIST) when the file exists
};

// Linux has no deny modes: both are accepted and have no effect.
enum class Sharing { deny_none, compatibility };

// The shared directory is open to every user of the server, and anyone may
// have planted something at a name the program uses (see regular_files.h).
// An open that can change the file (read-write, create or truncate)
// therefore never follows a symbolic link at the name's last component
// (errno ELOOP; with open_new, EEXIST), so that a link cannot turn the
// program's writes onto a file of the link's choosing. Every open takes only
// a regular file: a directory gives EISDIR, a FIFO, device or socket EINVAL,
// and a FIFO cannot hang the open.
FileHandle open_file(const char* name, unsigned flags, Sharing sharing);
// Position from the start of the file; the new position or -1.
int32_t seek_to(FileHandle handle, int32_t offset);
// Bytes read: count, fewer at the end of the file, 0 beyond it, -1 on failure.
int32_t read_bytes(FileHandle handle, void* buffer, uint16_t count);
// Bytes written; a write that stores nothing or is refused gives -1.
int32_t write_bytes(FileHandle handle, const void* buffer, uint16_t count);
// Closing commits the file to storage (fsync, then close): what was written
// through the handle reaches the file server before the close returns, which
// other stations rely on. 0 or -1; whatever the result, the handle is
// released (an injected close fault too reports -1 but closes).
int close_file(FileHandle handle);
// A second handle on the same open file and position, or -1. Closing it
// commits the file while the first handle stays open where it was.
FileHandle duplicate_handle(FileHandle handle);
int delete_file(const char* name);
// Cuts the open file to the length (ftruncate); 0 or -1. Counts as a write.
int truncate_file(FileHandle handle, int64_t length);
// True when a file (or anything else) of that name exists.
bool file_exists(const char* name);
// The length of the open file in bytes, or -1. It counts as a seek (it is
// what a seek to the end would tell), so that it can be failed like one.
int64_t file_length(FileHandle handle);

// fsync: what was written through the descriptor reaches storage (the file
// server) before this returns. A descriptor that cannot be synced (EINVAL,
// EROFS: a pipe, a special file; ENOSYS: a file system without the call)
// has nothing to commit and counts as committed. Not counted for fault
// injection: the closes that commit are.
bool commit_to_storage(int descriptor);
