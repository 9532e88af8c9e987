// Byte-range locks between stations.
//
// We use open file description locks (F_OFD_SETLK) rather than classic
// fcntl locks: classic locks belong to the process, so closing any
// descriptor of the file drops them all, and two handles of one process never
// conflict. OFD locks belong to the open file: two opens conflict even inside
// one process, a dup shares its lock, and closing a duplicate (the commit)
// does not release it.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Locks `length` bytes from the handle's current position. When the range is
// held elsewhere the request is retried up to 10 times, waiting at least one
// second before each retry (on the installed clock, so a test can make the
// waits instant); what was shown is flushed to the screen before the first
// wait. 0 when locked, -1 when still refused after the retries or at once when
// locking is not available on this file system. A length below 1 names no
// range and is refused (fcntl would read 0 as "to the end of the file").
int lock_region(FileHandle handle, int32_t length);
// The time this station has spent waiting for locks held elsewhere, between
// the first refusal and the last answer of each retrying lock, on the
// monotonic clock, since the program started.
int64_t lock_waiting_ns();
// Releases a range locked with the same position and length; one request, 0 or -1.
int unlock_region(FileHandle handle, int32_t length);

// One non-blocking request, no retries: 0 granted, 1 held elsewhere,
// -1 locking not available. For tools and tests that probe a lock.
int try_lock_region(FileHandle handle, int32_t length);
// The same for a read lock, which a handle opened only for reading can ask
// for (another station's file): refused where another open holds a write
// lock on the range.
int try_read_lock_region(FileHandle handle, int32_t length);

// Whether the range at the offset is free just now: one such request there
// (a write lock, or a read lock where `read_lock`), released at once when it
// was granted. Its answer: 0 granted, 1 held elsewhere, -1 locking not
// available. The handle's position is left at the offset.
int probe_region_at(FileHandle handle, int32_t offset, int32_t length, bool read_lock = false);
