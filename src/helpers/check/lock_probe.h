// Whether byte-range locks in a directory really exclude each other, and
// holding the data base's header lock on purpose.
#pragma once

#include <cstdio>

// Tries, on a probe file of its own in the directory: a write lock through one
// open file; the same range through a second open (must be refused) and from
// a child process (must be refused); the range again once released (must be
// granted). Prints each step and a verdict; removes the probe file.
// 0 when locking works, 1 when a conflicting lock was granted or locking is
// not available, 2 when the probe file cannot be made.
int probe_locks(const char* directory, std::FILE* out);

// Holds bytes 0-3 of the index file (the data base's update lock) for the
// given seconds, then releases it. 0 done, 1 lock refused, 2 file not openable.
int hold_header_lock(const char* index_path, int seconds, std::FILE* out);
