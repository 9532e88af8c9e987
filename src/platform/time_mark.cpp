/*
 * Takes the wall clock and the processor time together as one mark, and subtracts two marks part
 * by part to give the processor time spent.
 */
#include "platform/time_mark.h"

#include <sys/resource.h>
#include <time.h>

namespace {

int64_t nanoseconds_of(const timeval& time) {
    return int64_t{time.tv_sec} * 1'000'000'000 + int64_t{time.tv_usec} * 1000;
}

int64_t not_below_zero(int64_t value) {
    return value < 0 ? 0 : value;
}

}  // namespace

TimeMark time_mark_now() {
    TimeMark mark;
    timespec now{};
    // A reading that fails leaves its part of the mark at the default 0.
    if (clock_gettime(CLOCK_REALTIME, &now) == 0)
        mark.wall_ns = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        mark.cpu.user_ns = nanoseconds_of(usage.ru_utime);
        mark.cpu.system_ns = nanoseconds_of(usage.ru_stime);
    }
    return mark;
}

CpuTime cpu_between(const TimeMark& start, const TimeMark& end) {
    return CpuTime{not_below_zero(end.cpu.user_ns - start.cpu.user_ns),
                   not_below_zero(end.cpu.system_ns - start.cpu.system_ns)};
}
