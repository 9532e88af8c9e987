// Calendar times, their text and the clock seam.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sets the time zone for the lifetime of the object and restores the one
// before.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned. The flag keeps an unset TZ apart from an empty one.
        if (const char* old = std::getenv("TZ")) {
            had_zone_ = true;
            previous_ = old;
        }
        setenv("TZ", zone, 1);
        // The C library is told to read TZ again; localtime_r, for one, need not do so by itself.
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_zone_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_zone_ = false;
    std::string previous_;
};

struct TimeTextCase {
    const char* zone;
    int32_t time;
    const char* text;
};

TEST(TimeText, IsLocalTimeWithEnglishNames) {
    // In a POSIX zone the number is what is added to local time to reach UTC, so EST5 lies west
    // and UTC-10 lies east: 09:07:03 UTC becomes 19:07:03 there. The last two rows are the ends of
    // the 32-bit range.
    const TimeTextCase cases[] = {
        {"UTC", 631530423, "Fri Jan 05 09:07:03 1990\n"},
        {"EST5", 631530423, "Fri Jan 05 04:07:03 1990\n"},  // the same moment, five hours west
        {"UTC-10", 631530423, "Fri Jan 05 19:07:03 1990\n"},
        {"UTC", 951868799, "Tue Feb 29 23:59:59 2000\n"},
        {"UTC", 0, "Thu Jan 01 00:00:00 1970\n"},
        {"UTC", INT32_MAX, "Tue Jan 19 03:14:07 2038\n"},
        {"UTC", INT32_MIN, "Fri Dec 13 20:45:52 1901\n"},
    };
    for (const TimeTextCase& c : cases) {
        ScopedTimeZone zone(c.zone);
        // The text takes 24 characters, the newline and the terminator, 26 in all.
        char out[26];
        time_text(c.time, out);
        EXPECT_STREQ(out, c.text) << c.zone << " " << c.time;
        // Characters 11 to 18 are the time of day, as the day and month names and the two-digit
        // day always fill the first 11 places.
        EXPECT_EQ(std::string(out).substr(11, 8), std::string(c.text).substr(11, 8));
    }
}

TEST(ElapsedSeconds, IsTheDifferenceAsADouble) {
    EXPECT_EQ(elapsed_seconds(631530423, 631530423), 0.0);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%5.2f", elapsed_seconds(5, 5));
    EXPECT_STREQ(shown, " 0.00");
    EXPECT_EQ(elapsed_seconds(631530433, 631530423), 10.0);
    // The later time comes first; the other order gives a negative result, not 0.
    EXPECT_EQ(elapsed_seconds(3, 10), -7.0);
    // No 32-bit overflow on the way.
    EXPECT_EQ(elapsed_seconds(INT32_MAX, INT32_MIN), 4294967295.0);
}

// Time stands still and sleeps return at once, so a test can compare with exact values.
class FixedClock : public Clock {
  public:
    int32_t now() override { return 631530423; }
    TimeOfDay time_of_day() override { return {9, 7, 3, 41}; }
    void sleep_hundredths(int) override {}
};

TEST(Clock, CalendarTimeReadsTheInstalledClock) {
    FixedClock fixed;
    set_clock(&fixed);
    EXPECT_EQ(&current_clock(), &fixed);
    EXPECT_EQ(calendar_time(), 631530423);
    // Null brings the system clock back. It must be set before the local clock goes out of scope,
    // or the installed pointer would dangle.
    set_clock(nullptr);
    EXPECT_EQ(&current_clock(), &system_clock());
    // The second may turn over between the calls, so the reading is held between two others and
    // not compared with one.
    const int32_t before = static_cast<int32_t>(time(nullptr));
    const int32_t now = calendar_time();
    const int32_t after = static_cast<int32_t>(time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(Clock, SystemTimeOfDayIsInRange) {
    for (int i = 0; i < 1000; ++i) {
        const TimeOfDay t = system_clock().time_of_day();
        ASSERT_TRUE(t.hour >= 0 && t.hour < 24);
        ASSERT_TRUE(t.minute >= 0 && t.minute < 60);
        ASSERT_TRUE(t.second >= 0 && t.second < 60);
        ASSERT_TRUE(t.hundredths >= 0 && t.hundredths < 100);
    }
    system_clock().sleep_hundredths(0);
    // Zero and negative waits must simply return; a wait that took -5 as a huge unsigned number
    // would hang the test here.
    system_clock().sleep_hundredths(-5);
    system_clock().sleep_hundredths(1);
}

TEST(ProcessNumber, StaysFixedForTheRun) {
    set_process_number(15203);
    FixedClock fixed;
    set_clock(&fixed);
    EXPECT_EQ(process_number(), 15203);  // a later clock reading changes nothing
    set_clock(nullptr);
    EXPECT_EQ(process_number(), 15203);
}

TEST(ClockText, GivesTheLocalTimeOfDay) {
    // 1 January 1990, 14:05:09 UTC.
    const int32_t time = 631152000 + 14 * 3600 + 5 * 60 + 9;
    const ScopedTimeZone utc("UTC0");
    EXPECT_STREQ(clock_text(time), "14:05:09");
    // The two zones nest: this one goes first and puts UTC0 back, then the outer one restores what
    // the environment had.
    const ScopedTimeZone eastern("EST5");
    const int32_t later = time + 5 * 3600;
    EXPECT_STREQ(clock_text(later), "14:05:09");
}

TEST(ClockText, ReusesOneBuffer) {
    const ScopedTimeZone zone("UTC0");
    const int32_t midnight = 631152000;
    const char* first = clock_text(midnight + 2 * 3600 + 3 * 60 + 55);
    EXPECT_STREQ(first, "02:03:55");
    const char* second = clock_text(midnight + 23 * 3600 + 59 * 60 + 59);
    // The pointers are compared, not the text: the second call overwrites the first result, so a
    // caller that needs both times must copy the first one.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "23:59:59");
}

}  // namespace
