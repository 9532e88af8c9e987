#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

class SystemClock : public Clock {
  public:
    int32_t now() override {
        // One reading of one counter: date and time always belong together,
        // even across midnight.
        return static_cast<int32_t>(time(nullptr));
    }

    TimeOfDay time_of_day() override {
        timespec reading{};
        clock_gettime(CLOCK_REALTIME, &reading);
        const time_t seconds = reading.tv_sec;
        tm local{};
        TimeOfDay result;
        if (localtime_r(&seconds, &local) != nullptr) {
            result.hour = local.tm_hour;
            result.minute = local.tm_min;
            // A leap second reads as 60; the time of day stays within a minute.
            result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
        }
        result.hundredths = static_cast<int>(reading.tv_nsec / 10000000L);
        return result;
    }

    void sleep_hundredths(int hundredths) override {
        if (hundredths <= 0) return;
        // A monotonic deadline: a signal or a change of the wall clock cannot
        // shorten the wait below what was asked.
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += hundredths / 100;
        deadline.tv_nsec += static_cast<long>(hundredths % 100) * 10000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

SystemClock the_system_clock;
Clock* installed_clock = nullptr;

bool process_number_taken = false;
uint16_t the_process_number = 0;

const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

Clock& system_clock() {
    return the_system_clock;
}

void set_clock(Clock* clock) {
    installed_clock = clock;
}

Clock& current_clock() {
    return installed_clock != nullptr ? *installed_clock : the_system_clock;
}

int32_t calendar_time() {
    return current_clock().now();
}

void time_text(int32_t time, char out[26]) {
    const time_t seconds = time;
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        std::memcpy(out, "??? ??? 00 00:00:00 0000\n", 26);
        return;
    }
    // The names are English whatever the locale: other stations and the
    // result files expect exactly this form. A 32-bit time lies between 1901
    // and 2038, so the year always has four digits.
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n",
                  day_names[(local.tm_wday % 7 + 7) % 7],
                  month_names[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_year + 1900);
    std::memcpy(out, text, 25);
    out[25] = '\0';
}

double elapsed_seconds(int32_t end, int32_t start) {
    return static_cast<double>(end) - static_cast<double>(start);
}

const char* clock_text(int32_t time) {
    static char text[26];
    time_text(time, text);
    text[19] = '\0';
    return text + 11;
}

uint16_t process_number() {
    if (!process_number_taken) {
        const TimeOfDay now = current_clock().time_of_day();
        the_process_number = static_cast<uint16_t>(now.second * 256 + now.hundredths);
        process_number_taken = true;
    }
    return the_process_number;
}

void set_process_number(uint16_t value) {
    the_process_number = value;
    process_number_taken = true;
}

void forget_process_number() {
    the_process_number = 0;
    process_number_taken = false;
}
