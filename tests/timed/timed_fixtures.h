// What the TIMED Test's tests share: a clock whose readings make every test
// last a known number of whole seconds, and a station with that clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "platform/clock.h"
#include "platform/temp_name.h"
#include "setup/sizes.h"
#include "support/test_support.h"

// Each reading moves the clock on by one second more than the previous step:
// the readings are t, t+1, t+3, t+6, ..., so a test timed between the k-th
// pair of readings lasts 2k+1 seconds (1, 3, 5, ...). Waits take no time.
class StepClock : public Clock {
  public:
    int32_t now() override {
        value_ += step_++;
        return value_;
    }
    TimeOfDay time_of_day() override { return TimeOfDay{10, 20, 30, 40}; }
    void sleep_hundredths(int) override {}

  private:
    int32_t value_ = 700000000;
    int32_t step_ = 0;
};

// A station whose work file is TMP03114 and whose clock is a StepClock; the
// record sizes that use_record_sizes gives the TIMED Test are forgotten
// afterwards.
class TimedStationTest : public StationTest {
  protected:
    TimedStationTest() {
        set_process_number(3114);
        set_clock(&clock);
    }
    ~TimedStationTest() override {
        set_clock(nullptr);
        forget_record_sizes();
    }
    StepClock clock;
};

// The screen as it stood when the program waited for a key that the script
// did not provide (the last pause of a run), row by row, 80 characters each;
// the key then given is a blank.
inline std::vector<std::string>& screen_at_last_pause() {
    static std::vector<std::string> rows;
    return rows;
}
inline int capture_pause(MemoryConsole& console) {
    screen_at_last_pause().clear();
    for (int r = 0; r < screen_rows; ++r) screen_at_last_pause().push_back(console.row_text(r));
    return ' ';
}
// Text of a captured row from the column to its end, trailing blanks removed.
inline std::string paused_text(int row, int column) {
    const auto& rows = screen_at_last_pause();
    if (row >= static_cast<int>(rows.size())) return "";
    std::string text = rows[static_cast<size_t>(row)].substr(static_cast<size_t>(column));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
