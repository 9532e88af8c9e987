// How the station's transfers meet the client's cache (the kernel's page
// cache, and a network client's own): left as the system keeps it, emptied
// of the work file before each read test and load run, or gone around with
// O_DIRECT. The choice is the process's, made once by each program's
// command line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

enum class CacheMode {
    keep,    // the cache as the system keeps it: no call of its own
    drop,    // the file committed and its cached pages dropped, outside any timing
    direct,  // transfers with O_DIRECT from aligned buffers
};

// "keep", "drop", "direct".
const char* cache_mode_word(CacheMode mode);
// False when the word is none of the three.
bool cache_mode_of_word(const char* word, CacheMode& mode);

void set_cache_mode(CacheMode mode);
CacheMode cache_mode();

// What every buffer of an O_DIRECT transfer is aligned to: a page, which
// is what every file system asks at most.
constexpr int32_t direct_buffer_alignment = 4096;

// Commits what was written through the handle (fsync), then tells the
// kernel that the file's cached pages are not needed
// (posix_fadvise(POSIX_FADV_DONTNEED)): the next read goes to the disk or
// the server. False when either call failed.
bool drop_cached_pages(FileHandle handle);

// The smallest unit (1, 512, 1024, 2048 or 4096 bytes) that the offsets
// and lengths of O_DIRECT transfers must be multiples of in the directory,
// found by trying reads on a probe file of the station's own there, which
// goes again. 0, with the reason, where O_DIRECT cannot be used: a file
// system that keeps its files in memory (tmpfs, ramfs), one that refuses
// O_DIRECT, or one that asks more than 4096.
int32_t direct_transfer_unit(const char* directory, std::string& problem);

// Turns O_DIRECT on or off for the open file; false (errno set) when the
// file system refuses.
bool set_direct_transfers(FileHandle handle, bool on);

// A second descriptor of the open file for reading, with O_DIRECT, opened
// through the process's own descriptor table: the very file, whatever its
// name holds now. -1 when the file system refuses.
FileHandle open_direct_reader(FileHandle handle);
