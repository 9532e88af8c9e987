#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_io.h"

namespace {

// Longer formatted texts are cut; the widest in use is one screen row.
constexpr size_t format_room = 1024;

void write_text(const char* text) {
    console_device().write_text(text, std::strlen(text));
}

// Reads one key; the second code of an extended key is read with it, so no
// reader ever sees it on its own. True for an extended key.
bool read_whole_key(int& code) {
    code = get_key();
    if (code != key::extended) return false;
    get_key();
    return true;
}

}  // namespace

void set_cursor(int16_t row, int16_t column) {
    console_device().move_cursor(row, column);
}

// The text is handed over as a value, never as a format, so that a percent
// sign in a setup value shows as itself. The device makes it visible before
// the program next waits (and regularly while a load runs); flush_screen
// forces it.
void show_at(int16_t row, int16_t column, const char* text) {
    set_cursor(row, column);
    write_text(text);
}

void show_pair_at(int16_t row, int16_t column, const char* first, const char* second) {
    show_at(row, column, first);
    write_text(second);
}

void print_formatted(const char* format, ...) {
    char text[format_room];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    const size_t shown =
        static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
    console_device().write_text(text, shown);
}

void show_text(const char* text) {
    write_text(text);
}

void clear_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    console_device().blank_window(top, left, bottom, right);
}

void clear_screen() {
    clear_window(0, 0, screen_rows - 1, screen_columns - 1);
}

void pause_at(int16_t row, int16_t column, const char* prompt, const char* second) {
    show_pair_at(row, column, prompt, second);
    if (console_device().answer(OperatorQuestion::any_key) == ask_the_keyboard) {
        int code;
        read_whole_key(code);
    }
    clear_window(row, column, row, screen_columns - 1);
}

// The end of the input (which the terminal never reports; it ends the program
// instead) is not a choice either and is passed over like any other key.
char get_choice(const char* allowed) {
    for (;;) {
        int code;
        if (read_whole_key(code)) continue;
        if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
        if (code > 0 && code <= 255 && std::strchr(allowed, code) != nullptr)
            return static_cast<char>(code);
    }
}

namespace {

// A message as its row shows it: without the line end some texts write.
std::string shown_text(const char* first, const char* second) {
    std::string text = std::string(first) + second;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

void show_message(ActionOutcome& outcome, int16_t row, int16_t column, const char* first,
                  const char* second) {
    show_pair_at(row, column, first, second);
    outcome.add_message(shown_text(first, second));
}

void show_message_formatted(ActionOutcome& outcome, int16_t row, int16_t column, const char* format,
                            ...) {
    char text[format_room];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) text[0] = '\0';
    show_message(outcome, row, column, text);
}

void pause_with_message(ActionOutcome& outcome, int16_t row, int16_t column, const char* prompt,
                        const char* second) {
    outcome.add_message(shown_text(prompt, second));
    pause_at(row, column, prompt, second);
}

void show_warning(ActionOutcome& outcome, int16_t row, int16_t column, const char* text) {
    show_at(row, column, text);
    keep_warning(outcome, text);
}

void keep_warning(ActionOutcome& outcome, const char* text) {
    outcome.add_warning(text);
    console_device().note_warning(text);
}

int esc_pressed() {
    if (key_waiting() == 0) return 0;
    return get_key() == key::escape ? 1 : 0;
}

void flush_screen() {
    console_device().flush();
}

void show_live_line(int16_t row, int16_t column, LiveLine& line) {
    console_device().set_live_line(row, column, &line);
}

void end_live_line() {
    console_device().set_live_line(0, 0, nullptr);
}

void show_when_due() {
    console_device().flush_when_due();
}
