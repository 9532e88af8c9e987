// The 80 x 25 character grid with its cursor: the screen behaviour that both
// console devices share (wrapping, line feed, carriage return, scrolling).
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/console_device.h"

class ScreenGrid {
public:
    ScreenGrid();
    void move_cursor(int row, int column);
    int row() const { return row_; }
    int column() const { return column_; }
    // Puts the text at the cursor. Returns the number of bell characters met.
    // When `changed` is given it is called for every cell written or moved.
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
    void scroll_up();
    std::array<std::array<char, screen_columns>, screen_rows> cells_;
    int row_ = 0, column_ = 0;
    bool scrolled_ = false;
};

template <typename OnCell>
int ScreenGrid::write(const char* text, size_t length, OnCell&& changed) {
    int bells = 0;
    scrolled_ = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\a') {
            ++bells;
        } else if (c == '\n') {
            column_ = 0;
            if (++row_ == screen_rows) {
                scroll_up();
                row_ = screen_rows - 1;
            }
        } else if (c == '\r') {
            column_ = 0;
        } else {
            cells_[row_][column_] = c;
            changed(row_, column_);
            if (++column_ == screen_columns) {
                column_ = 0;
                if (++row_ == screen_rows) {
                    scroll_up();
                    row_ = screen_rows - 1;
                }
            }
        }
    }
    return bells;
}
