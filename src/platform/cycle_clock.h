// The processor's time-stamp counter, for latencies of transfers so short
// that even the monotonic clock's user-space reading (about 25 ns here)
// would cost a TIMED operation several per cent of its 512-byte reads. A
// tick count costs about 10 ns; the ticks of a span are turned into
// nanoseconds by the span's own reading of the monotonic clock at its start
// and end, so the counter's rate need not be known. Where the processor has
// no such counter the ticks are nanoseconds of the monotonic clock.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
inline uint64_t cycle_ticks() {
    return __rdtsc();
}
#else
#include "platform/monotonic_clock.h"
inline uint64_t cycle_ticks() {
    return static_cast<uint64_t>(monotonic_ns());
}
#endif

// Nanoseconds per tick over a span read on both clocks; 1 when the span
// holds no tick.
inline double nanoseconds_per_tick(int64_t span_ns, uint64_t span_ticks) {
    return span_ticks > 0 && span_ns > 0
               ? static_cast<double>(span_ns) / static_cast<double>(span_ticks)
               : 1.0;
}
