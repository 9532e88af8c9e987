// The console device: an exact 80 x 25 text screen and the keyboard.
//
// The program draws into an 80 x 25 grid in the top left corner of the
// terminal, whatever the terminal's size: texts wrap at column 79, a line feed
// goes to column 0 of the next row, a carriage return to column 0 of the same
// row, and text written past the bottom row scrolls the grid up. The real
// device mirrors the grid onto the terminal; the memory device keeps only the
// grid and a queue of scripted keys, so tests can read what a person would see.
#pragma once

#include <cstddef>

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

// Key codes as the program sees them: 8-bit codes; a function or cursor key
// arrives as two codes, 0 and then its PC scan code.
namespace key {
constexpr int extended = 0;
constexpr int backspace = 8;
constexpr int enter = 13;
constexpr int escape = 27;
constexpr int end_of_input = -1;  // the keyboard has no more input (memory device, or a closed terminal)
constexpr int up = 72, down = 80, left = 75, right = 77;
constexpr int f1 = 59, f10 = 68;
constexpr int home = 71, end = 79, page_up = 73, page_down = 81, insert = 82, del = 83;
}  // namespace key

class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    virtual void move_cursor(int row, int column) = 0;
    virtual int cursor_row() const = 0;
    virtual int cursor_column() const = 0;
    // Writes at the cursor; the cursor moves behind the text. Code 7 rings
    // the bell and is not shown.
    virtual void write_text(const char* text, size_t length) = 0;
    // Blanks the rectangle, corners included; the cursor stays.
    virtual void blank_window(int top, int left, int bottom, int right) = 0;
    // Waits for one key code (see namespace key).
    virtual int get_key() = 0;
    // True when a key code is waiting; never waits, consumes nothing.
    virtual bool key_waiting() = 0;
    // Makes everything written so far visible. The real device also does this
    // itself before it waits for a key, and once a change has waited 20 ms
    // (checked when the program writes or asks key_waiting), so that a load's
    // counts keep up without every write going to the terminal.
    virtual void flush() = 0;
};
