// The monotonic clock in nanoseconds, for the precise figures that go beside
// the whole seconds of the calendar clock.
//
// clock_gettime(CLOCK_MONOTONIC) is answered in user space by the kernel's
// vDSO on Linux: reading it inside a timed span or a load step adds no system
// call (strace shows none), only some tens of nanoseconds. It is inline so
// that a hot path pays for nothing else.
#pragma once

#include <time.h>

#include <cstdint>

inline int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
