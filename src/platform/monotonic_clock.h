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

// The same clock at the kernel's tick, a few milliseconds behind at most, for
// a fraction of the cost: enough to see that a screen change has waited its
// 20 ms.
inline int64_t coarse_monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
