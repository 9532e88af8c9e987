// Files that a station makes for itself in a shared directory, where anybody
// with access may have put anything at any name beforehand: a symbolic link
// to a file of someone else's, a FIFO that blocks whoever opens it, a
// directory.
//
// They are made anew (O_EXCL | O_NOFOLLOW) under names with a random part
// nobody can guess, so that no planted name is ever written through, and
// noted for removal should a signal end the program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Hex digits of random bytes from the kernel's random source (16 digits for
// 8 bytes); zeros for what the source does not give.
std::string random_part(int bytes = 8);

// What becomes of a file of the station's own when a signal ends the program.
enum class OnSignal { stays, removed, removed_last };

// Which file a name held when it was looked at: a name that holds another
// file since is not that one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
// The open file's; false with errno set.
bool identify_file(int descriptor, FileIdentity& identity);

struct OwnFile {
    int descriptor = -1;  // read and write, close-on-exec
    std::string path;
    int signal_slot = -1;  // -1: not noted (see signal_cleanup.h)
    // When close_own_file closed it on a FUSE file system, on the monotonic
    // clock in nanoseconds; 0 when it did not.
    int64_t closed_on_fuse_ns = 0;
};

// Makes `directory`/`prefix` + random part + `suffix` as a new regular file
// with `mode` (less the umask). The name is noted for removal on a signal as
// asked before the file exists. A name that exists already (planted or not,
// even a dangling link) is left alone and another random part tried, a few
// times. True with the file open; false with errno set (EEXIST when every
// name tried existed; that of getrandom when the kernel gives no random
// part, for a name that could be guessed is none of the station's own) and
// nothing made.
bool create_own_file(const std::string& directory, const std::string& prefix,
                     const std::string& suffix, OwnFile& file,
                     OnSignal on_signal = OnSignal::removed, mode_t mode = 0666);

// Closes the descriptor when it is open; the file stays.
void close_own_file(OwnFile& file);
// Notes the close of a file that was closed otherwise (written beside its
// name and renamed into place), as close_own_file notes its own.
void note_own_file_closed(OwnFile& file);

// Whether a removal waits for a client that says the file is busy.
enum class WhileBusy {
    wait,     // tried again for a few seconds
    give_up,  // said at once (the caller closes the file first and tries again)
};

// Removes the file's name, then its slot for a signal; the descriptor is
// left as it is (a beacon keeps its lock until its name is gone). A client
// may still be busy with a file just closed (smbnetfs says EBUSY until the
// close reaches it, and refuses to remove a file open on the station):
// such a removal is tried again for a few seconds, unless told to give up,
// in which case the slot stays for the next try. A FUSE client hears of a
// close only after close() returns; a removal that reaches it before takes
// the file for one still open, renames it to a hidden name (.fuse_hidden...)
// and may never remove that, so a file closed by close_own_file on such a
// file system is removed only some time after its close. True when it is
// gone.
bool remove_own_file(OwnFile& file, WhileBusy while_busy = WhileBusy::wait);

// For a file closed with close_file (a work file) that is about to be
// removed: where its name lies on a FUSE file system, waits as long as a
// close by close_own_file would have been waited for, so that the client
// hears of the close first and removes the file, not a hidden copy of it.
void wait_for_fuse_to_hear_of_close(const char* path);

// Opens a file of the station's own again by its name with the flags
// (O_RDONLY, O_RDWR, O_WRONLY, O_TRUNC...), only while the name still holds
// that very file (`made`) and never through a link: a name that now holds
// something else is not opened, nor emptied by O_TRUNC. The descriptor, or
// -1 (ESTALE when the name holds another file).
int open_own_file_again(const std::string& path, const FileIdentity& made, int flags);

// A file left by a station that has ended, removed only while the name
// still holds the very regular file that was looked at (`seen`), so that
// nothing put there meanwhile is taken away.
void remove_left_file(const std::string& path, const FileIdentity& seen);

// For tests: the random parts to hand out before any from the kernel, so
// that a test can plant something at the very names the program will try.
void set_random_parts_for_tests(const std::vector<std::string>& parts);
