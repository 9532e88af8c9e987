// The moments the records give: the real-time clock beside the calendar
// clock, and processor time that grows with the work the process does.
#include "platform/time_mark.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

TEST(TimeMark, TheWallClockIsTheCalendarsAndProcessorTimeGrowsWithWork) {
    const TimeMark start = time_mark_now();
    EXPECT_LE(std::llabs(start.wall_ns / 1'000'000'000 - static_cast<int64_t>(time(nullptr))), 1);
    // A few tens of milliseconds of work in user space.
    volatile uint64_t sum = 0;
    for (uint64_t i = 0; i < 50'000'000; ++i) sum = sum + i * i;
    const TimeMark end = time_mark_now();
    EXPECT_GE(end.wall_ns, start.wall_ns);
    const CpuTime spent = cpu_between(start, end);
    EXPECT_GT(spent.user_ns, 0);
    EXPECT_GE(spent.system_ns, 0);
    // Never more processor time than the time that passed (one thread).
    EXPECT_LE(spent.user_ns + spent.system_ns, end.wall_ns - start.wall_ns + 10'000'000);
    // Marks of another process (its counts begin at 0) give no negative time.
    const CpuTime backwards = cpu_between(end, start);
    EXPECT_EQ(backwards.user_ns, 0);
    EXPECT_EQ(backwards.system_ns, 0);
}

}  // namespace
