// Calendar time, the time of day and the clock seam for tests.
#pragma once

#include <cstdint>

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The clock that the program reads. The system clock is the default; a test
// installs its own to control time and to make the lock's waits instant.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual int32_t now() = 0;            // whole seconds since the epoch
    virtual TimeOfDay time_of_day() = 0;  // local time of day
    virtual void sleep_hundredths(int hundredths) = 0;
};

Clock& system_clock();
void set_clock(Clock* clock);  // nullptr restores the system clock
Clock& current_clock();

// The system date and time, hundredths dropped.
int32_t calendar_time();
// Local time as "Fri Jan 05 09:07:03 1990\n" (25 characters and a terminator).
void time_text(int32_t time, char out[26]);
double elapsed_seconds(int32_t end, int32_t start);
// The time of day of a calendar time as HH:MM:SS. The text lives in one
// static buffer that the next call overwrites.
const char* clock_text(int32_t time);
// At first use, the second of the minute x 256 + the hundredths of the time
// of day (0 to 15203); the same value for the rest of the run.
uint16_t process_number();
// For tests of the temporary-name rule.
void set_process_number(uint16_t value);
// For tests: the process number is taken again at its next use, as at
// program start.
void forget_process_number();
