// A moment as the precise records give it: the system's real-time clock,
// which other machines' records can be set beside, and the processor time
// this process had spent by then, which tells what the work between two
// moments cost the station itself.
#pragma once

#include <cstdint>

// User and system processor time of the whole process (every thread), in
// nanoseconds; the kernel counts them in microseconds.
struct CpuTime {
    int64_t user_ns = 0;
    int64_t system_ns = 0;
};

struct TimeMark {
    int64_t wall_ns = 0;  // since the epoch, UTC
    CpuTime cpu;
};

// Both readings, now: a clock reading in user space and one system call,
// about a microsecond; taken where an action or a load's run begins and
// ends, never per step.
TimeMark time_mark_now();

// The processor time spent from `start` to `end`, never below 0 in either
// part.
CpuTime cpu_between(const TimeMark& start, const TimeMark& end);
