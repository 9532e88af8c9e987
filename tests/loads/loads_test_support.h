// Helpers of the load tests: a clock under the test's control and the
// scripting of runs that end after a known number of steps.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "platform/clock.h"
#include "platform/console_device.h"

// Calendar time stands still unless the test moves it; the time of day moves
// by `day_step` hundredths at every reading.
class TestClock : public Clock {
  public:
    int32_t seconds = 1700000000;
    int day_hundredths = 10 * 360000;
    int day_step = 0;

    int32_t now() override { return seconds; }
    TimeOfDay time_of_day() override {
        const int h = day_hundredths;
        day_hundredths += day_step;
        return {h / 360000 % 24, h / 6000 % 60, h / 100 % 60, h % 100};
    }
    void sleep_hundredths(int) override {}
};

// Installs a TestClock for the lifetime of the object.
class ScopedTestClock {
  public:
    ScopedTestClock() { set_clock(&clock_); }
    ~ScopedTestClock() { set_clock(nullptr); }
    TestClock* operator->() { return &clock_; }
    TestClock& operator*() { return clock_; }

  private:
    TestClock clock_;
};

// HH:MM:SS of a calendar time in local time, worked out independently.
inline std::string local_hms(int32_t time) {
    const time_t t = time;
    tm local{};
    localtime_r(&t, &local);
    char text[16];
    strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Scripts one run per entry: ESC after that many steps (polls of the
// keyboard that see nothing), then the answer key.
struct RunScript {
    long steps;
    int answer;
};

inline void script_runs(MemoryConsole& console, const std::vector<RunScript>& runs) {
    long polls = 0;
    for (const RunScript& run : runs) {
        polls += run.steps;
        console.push_key_after_polls(polls, key::escape);
        ++polls;  // the poll that sees the ESC
        console.push_key(run.answer);
    }
}

// A console that a test looks at before every step of a load, as an operator
// may look at any moment: the hook runs at every poll of the keyboard, with
// the number of polls before this one.
class LookingConsole : public MemoryConsole {
  public:
    std::function<void(const MemoryConsole&, long poll)> look;
    bool key_waiting() override {
        if (look) look(*this, polls());
        return MemoryConsole::key_waiting();
    }
};

// The row as writing the text at the column over it leaves it.
inline std::string written_over(std::string row, int column, const std::string& text) {
    row.replace(static_cast<size_t>(column), text.size(), text);
    return row.substr(0, 80);
}

// Lets a test look at the files while the load waits at its question: when
// the script has run out, the hook runs and its result is the next key.
inline std::function<int(MemoryConsole&)>& question_hook() {
    static std::function<int(MemoryConsole&)> hook;
    return hook;
}

inline void on_question(MemoryConsole& console, std::function<int(MemoryConsole&)> hook) {
    question_hook() = std::move(hook);
    console.on_empty = [](MemoryConsole& c) {
        auto hook_now = std::move(question_hook());
        question_hook() = nullptr;
        if (!hook_now) return key::end_of_input;
        return hook_now(c);
    };
}
