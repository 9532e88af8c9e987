/*
 * Feeds scripted key codes to the program and reads back the grid it drew. Pushed keys wait in one
 * queue: get_key takes the front one at once, while key_waiting reports it only after enough
 * polls. When the queue is empty, the on_empty hook supplies the code, or the process aborts after
 * printing the screen.
 */
#include "console/memory_console.h"

#include <cstdio>
#include <cstdlib>

namespace {

// More ends of input in a row than any reader asks for in earnest: the
// program is looping on a script that has run out.
constexpr int ends_before_giving_up = 1000;

[[noreturn]] void give_up(const MemoryConsole& console, const char* message) {
    std::fprintf(stderr, "%s\n---- screen ----\n", message);
    for (int r = 0; r < screen_rows; ++r)
        std::fprintf(stderr, "%2d|%s\n", r, console.row_text(r).c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

int MemoryConsole::get_key() {
    // Whoever answers the key (a hook of the test) sees the screen as it is.
    draw_live_line();
    int code;
    if (!keys_.empty()) {
        code = keys_.front().code;
        keys_.pop_front();
    } else if (on_empty != nullptr) {
        code = on_empty(*this);
    } else {
        give_up(*this, "test console: a key was wanted but none was scripted");
    }
    // Any other code restarts the count, so only the 1001st end in an unbroken run aborts.
    if (code != key::end_of_input) {
        ends_in_a_row_ = 0;
    } else if (++ends_in_a_row_ > ends_before_giving_up) {
        give_up(*this, "test console: the input has ended but keys are still wanted");
    }
    return code;
}

bool MemoryConsole::key_waiting() {
    // Every call counts, even on an empty queue. With polls_ at 5, a key pushed for 2 more polls
    // gets mark 7: the calls numbered 5 and 6 see nothing, the next sees it.
    const long poll = polls_++;
    return !keys_.empty() && poll >= keys_.front().visible_after_polls;
}

void MemoryConsole::push_key(int code) {
    keys_.push_back({0, code});
}

void MemoryConsole::push_keys(const std::string& text) {
    // Where char is signed, a Latin-1 character above 127 would otherwise become a negative code.
    for (const char c : text) push_key(static_cast<unsigned char>(c));
}

void MemoryConsole::push_extended(int scan_code) {
    push_key(key::extended);
    push_key(scan_code);
}

void MemoryConsole::push_key_after_polls(long polls, int code) {
    keys_.push_back({polls_ + polls, code});
}

std::string MemoryConsole::text_at(int row, int column, int length) const {
    const std::string line = row_text(row);
    if (column < 0 || length <= 0 || column >= screen_columns) return std::string();
    return line.substr(static_cast<size_t>(column), static_cast<size_t>(length));
}

std::string MemoryConsole::trimmed_from(int row, int column) const {
    // The length may reach past the row's end, where substr stops.
    std::string text = text_at(row, column, screen_columns);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string MemoryConsole::screen_text() const {
    std::string text;
    for (int r = 0; r < screen_rows; ++r) {
        text += trimmed_from(r, 0);
        text += '\n';
    }
    return text;
}
