#include "helpers/run/run_console.h"

#include <unistd.h>

#include <cstring>

#include "platform/monotonic_clock.h"

namespace {

constexpr int64_t live_interval_ns = 250'000'000;  // a few redraws a second
constexpr int64_t line_interval_ns = 10'000'000'000;
// The runner is asked at most this often: a load's stop is seen within a few
// milliseconds, and the fleet's messages are polled no oftener.
constexpr int64_t watch_interval_ns = 5'000'000;
constexpr int64_t quick_look_ns = 100'000;
constexpr int64_t slow_look_ns = 1'000'000;
constexpr int most_asks_per_look = 16;
// Pauses at an error answered in a row before the console answers the end
// of the input instead: an action that asks again and again for a key the
// runner cannot give would otherwise never end.
constexpr int most_unexpected_waits = 50;

// The key waits that the program's actions make when all goes well, and what
// answers each: the prompt stands at its row and column, the cursor on its
// row.
enum class Answer { no, enter, line };
struct ExpectedWait {
    int row, column;
    const char* prompt;
    Answer answer;
};
constexpr ExpectedWait expected_waits[] = {
    {20, 15, "Continue load? [Y/N] ", Answer::no},  // the network and disk loads
    {20, 10, "Continue load? [Y/N] ", Answer::no},  // the data base load
    {11, 10, "Type of network load: ", Answer::line},
    {15, 10, "Timed test complete.  ", Answer::enter},
    {17, 10, "Press any key for main menu.", Answer::enter},  // the build's summary
};

// Words that only the program's failure texts hold: "Cannot open ...",
// "Error occurred.", "*** Test Terminated ***", "Read Error at ...",
// "Corrupted data base ...".
constexpr const char* failure_words[] = {"Cannot", "Error", "error", "Terminated", "Corrupted"};
// Rows that show what the operator chose, which may hold any word.
constexpr const char* chosen_texts[] = {"Type of load  : ", "LAN under test: "};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A row without the prompt of a pause behind its message ("Error occurred.
// Press any key to return to main menu.").
std::string without_prompt(const std::string& row) {
    for (const char* prompt : {"Press any key", "Press key"}) {
        const size_t at = row.find(prompt);
        if (at != std::string::npos) return trimmed(row.substr(0, at));
    }
    return trimmed(row);
}

bool tells_failure(const std::string& text) {
    for (const char* chosen : chosen_texts) {
        if (text.rfind(chosen, 0) == 0) return false;
    }
    for (const char* word : failure_words) {
        if (text.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

RunProgress::Mode RunProgress::mode_for(std::FILE* stream, bool quiet) {
    if (quiet) return Mode::quiet;
    return isatty(fileno(stream)) != 0 ? Mode::live : Mode::lines;
}

void RunProgress::begin(int64_t now_ns) {
    started_ns_ = now_ns;
    next_ns_ = mode_ == Mode::lines ? now_ns + line_interval_ns : now_ns;
}

void RunProgress::show(int64_t now_ns, const char* text) {
    if (mode_ == Mode::quiet || now_ns < next_ns_) return;
    // The live line's text, without the line end the build's progress has.
    char shown[live_line_room];
    size_t length = 0;
    for (const char* c = text; *c != '\0' && length < sizeof shown - 1; ++c) {
        if (static_cast<unsigned char>(*c) >= ' ') shown[length++] = *c;
    }
    shown[length] = '\0';
    if (length == 0) return;
    if (mode_ == Mode::live) {
        next_ns_ = now_ns + live_interval_ns;
        // Blanks over what a longer line left behind.
        const int pad = drawn_length_ > length ? static_cast<int>(drawn_length_ - length) : 0;
        std::fprintf(stream_, "\r%s%*s", shown, pad, "");
        drawn_length_ = length;
        drawn_ = true;
    } else {
        next_ns_ = now_ns + line_interval_ns;
        std::fprintf(stream_, "vexbench-run: %lld s: %s\n",
                     static_cast<long long>((now_ns - started_ns_) / 1'000'000'000), shown);
    }
    std::fflush(stream_);
}

void RunProgress::end() {
    if (mode_ == Mode::live && drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
    drawn_length_ = 0;
}

RunConsole::RunConsole(RunWatcher& watcher, RunProgress& progress)
    : watcher_(watcher), progress_(progress) {
    const int64_t now = monotonic_ns();
    last_look_ns_ = now;
    progress_.begin(now);
}

int RunConsole::get_key() {
    draw_live_line();
    if (escape_due_) {
        escape_due_ = false;
        stopped_ = true;
        return key::escape;
    }
    if (!typed_.empty()) {
        const unsigned char code = static_cast<unsigned char>(typed_.front());
        typed_.erase(0, 1);
        return code;
    }
    const int row = grid_.row();
    for (const ExpectedWait& wait : expected_waits) {
        if (row != wait.row) continue;
        const std::string text = grid_.row_text(row).substr(static_cast<size_t>(wait.column));
        if (text.rfind(wait.prompt, 0) != 0) continue;
        switch (wait.answer) {
            case Answer::no:
                // A run that the runner did not end was ended by the load
                // itself: the data base load's pass on a damaged data base.
                if (!stopped_) fail_with_screen();
                return 'N';
            case Answer::enter:
                return key::enter;
            case Answer::line:
                if (line_given_) break;
                line_given_ = true;
                typed_ = line_ + "\r";
                return get_key();
        }
    }
    fail_with_screen();
    if (++unexpected_waits_ > most_unexpected_waits) return key::end_of_input;
    return key::enter;
}

bool RunConsole::look() {
    // The exact clock is read at every look, the asks between two looks
    // follow the pace of the steps, as the terminal does it: up to 16 while
    // looks come within 0.1 ms of each other, one as soon as a look finds a
    // millisecond gone.
    const int64_t now = monotonic_ns();
    const int64_t since = now - last_look_ns_;
    last_look_ns_ = now;
    if (since > slow_look_ns) {
        asks_per_look_ = 1;
    } else if (since > 2 * quick_look_ns) {
        if (asks_per_look_ > 1) asks_per_look_ /= 2;
    } else if (since < quick_look_ns && asks_per_look_ < most_asks_per_look) {
        asks_per_look_ *= 2;
    }
    asks_until_look_ = asks_per_look_;
    if (!started_) {
        started_ = true;
        watcher_.run_started(now);
    }
    if (now >= next_watch_ns_) watch(now);
    if (stop_seen_ && !stopped_) escape_due_ = true;
    return escape_due_;
}

void RunConsole::tend() {
    const int64_t now = monotonic_ns();
    if (now >= next_watch_ns_) watch(now);
}

void RunConsole::watch(int64_t now_ns) {
    next_watch_ns_ = now_ns + watch_interval_ns;
    if (watcher_.stop_now(now_ns)) stop_seen_ = true;
    if (live_.line != nullptr) {
        char text[live_line_room];
        live_.line->render(text, sizeof text);
        progress_.show(now_ns, text);
    }
}

void RunConsole::draw_live_line() const {
    char text[live_line_room];
    size_t length = 0;
    if (!live_.take(text, length)) return;
    grid_.move_cursor(live_.row, live_.column);
    grid_.write(text, length);
}

std::vector<std::string> RunConsole::failure_rows_now() const {
    std::vector<std::string> rows;
    // Below the title lines (rows 1 and 2).
    for (int r = 3; r < screen_rows; ++r) {
        const std::string text = without_prompt(row_text(r));
        if (!text.empty() && tells_failure(text)) rows.push_back(text);
    }
    // A pause whose own text says what went wrong ("Cannot delete work
    // file: ..."), or the row above it.
    if (rows.empty()) {
        for (int r = grid_.row(); r >= 3 && rows.empty(); --r) {
            const std::string text = without_prompt(row_text(r));
            if (!text.empty()) rows.push_back(text);
        }
    }
    return rows;
}

void RunConsole::fail_with_screen() {
    failed_ = true;
    for (const std::string& row : failure_rows_now()) {
        bool known = false;
        for (const std::string& kept : failure_rows_) known = known || kept == row;
        if (!known) failure_rows_.push_back(row);
    }
}
