// The 80 x 25 character grid with its cursor: the screen behaviour that both
// console devices share (wrapping, line feed, carriage return, scrolling).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/console_device.h"

class ScreenGrid {
  public:
    ScreenGrid();
    void move_cursor(int row, int column);
    int row() const { return row_; }
    int column() const { return column_; }
    // Puts the text at the cursor. Returns the number of bell characters met.
    // When `changed` is given it is called for every cell written or moved;
    // the cursor moves once the whole text is in.
    template <typename OnCell>
    int write(const char* text, size_t length, OnCell&& changed);
    int write(const char* text, size_t length);
    void blank(int top, int left, int bottom, int right);
    char at(int row, int column) const { return cells_[row][column]; }
    // Whole row, 80 characters, blanks included.
    std::string row_text(int row) const;
    // True when the last write scrolled the grid (the device redraws then).
    bool scrolled() const { return scrolled_; }

  private:
    // The bell, the line feed and the carriage return; every other code is
    // a character of the grid. All three lie at or below 13, so most text
    // needs only the first comparison.
    static bool is_control(char c) {
        return static_cast<unsigned char>(c) <= '\r' && (c == '\a' || c == '\n' || c == '\r');
    }
    void scroll_up();
    std::array<std::array<char, screen_columns>, screen_rows> cells_;
    int row_ = 0, column_ = 0;
    bool scrolled_ = false;
};

template <typename OnCell>
int ScreenGrid::write(const char* text, size_t length, OnCell&& changed) {
    int bells = 0;
    scrolled_ = false;
    // The cursor is kept in locals while the text is stored and set when the
    // text is done: to the compiler a character stored into the cells might
    // be the cursor itself, which would load and store it again for every
    // character, and a load writes its count line at every step.
    int row = row_, column = column_;
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (is_control(c)) {
            ++i;
            if (c == '\a') {
                ++bells;
            } else {
                column = 0;
                if (c == '\n' && ++row == screen_rows) {
                    scroll_up();
                    row = screen_rows - 1;
                }
            }
            continue;
        }
        // A run of ordinary characters, to the end of the text or of the
        // row, is found first and then stored in one piece.
        const size_t room = static_cast<size_t>(screen_columns - column);
        const size_t end = length - i < room ? length : i + room;
        size_t run_end = i + 1;
        while (run_end < end && !is_control(text[run_end])) ++run_end;
        std::memcpy(cells_[static_cast<size_t>(row)].data() + column, text + i, run_end - i);
        for (; i < run_end; ++i) changed(row, column++);
        if (column == screen_columns) {
            column = 0;
            if (++row == screen_rows) {
                scroll_up();
                row = screen_rows - 1;
            }
        }
    }
    row_ = row;
    column_ = column;
    return bells;
}
