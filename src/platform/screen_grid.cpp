#include "platform/screen_grid.h"

#include <algorithm>

ScreenGrid::ScreenGrid() {
    for (auto& cells : cells_) cells.fill(' ');
}

// A position outside the grid would let the next write land outside the
// cells; the cursor is kept on the grid instead, at its nearest edge.
void ScreenGrid::move_cursor(int row, int column) {
    row_ = std::clamp(row, 0, screen_rows - 1);
    column_ = std::clamp(column, 0, screen_columns - 1);
}

int ScreenGrid::write(const char* text, size_t length) {
    return write(text, length, [](int, int) {});
}

void ScreenGrid::blank(int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, screen_rows - 1);
    right = std::min(right, screen_columns - 1);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) cells_[r][c] = ' ';
    }
}

std::string ScreenGrid::row_text(int row) const {
    if (row < 0 || row >= screen_rows) return std::string(screen_columns, ' ');
    return std::string(cells_[row].data(), cells_[row].size());
}

void ScreenGrid::scroll_up() {
    for (int r = 1; r < screen_rows; ++r) cells_[r - 1] = cells_[r];
    cells_[screen_rows - 1].fill(' ');
    scrolled_ = true;
}
