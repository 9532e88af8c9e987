// Opening a name of the shared directory. The directory is open to every
// user of the server, and anyone may have planted something at a name the
// program uses: a symbolic link to a file of someone else's, a FIFO that
// blocks whoever opens it, a directory, a device. Every program (the
// full-screen one and its helpers) opens such a name only here.
#pragma once

#include <cstddef>
#include <string>

// open(2) with the given flags and O_CLOEXEC, non-blocking for the open
// itself (a FIFO would otherwise wait for a peer for ever), then kept only
// when the descriptor is a regular file: a directory gives EISDIR, a FIFO,
// device or socket EINVAL. With follow_link false a symbolic link at the
// last component is refused (ELOOP; with O_CREAT | O_EXCL, EEXIST). A file
// made by the open gets mode 0666 less the umask. EINTR is asked again. The
// descriptor, blocking again unless the flags asked for O_NONBLOCK, or -1.
int open_regular_file(const char* name, int system_flags, bool follow_link);

// The very file that the descriptor has open, opened once more with the
// flags and O_CLOEXEC through the process's own descriptor table, whatever
// its name holds now: a truncating open (O_TRUNC) then empties that file and
// no other. EINTR is asked again. The new descriptor, or -1.
int reopen_open_file(int descriptor, int system_flags);

// The contents of the regular file at the name, never reached through a
// link there, when it holds at most `limit` bytes. False otherwise, with
// errno set (EFBIG when it holds more); `contents` then holds what was read.
bool read_regular_file(const char* name, std::string& contents, size_t limit);
