// The 80 x 25 grid that both console devices keep: what a text does to the
// cells and the cursor.
#include "platform/screen_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Trailing blanks are dropped so that a row compares by its text alone. An untouched row gives "",
// and blanks written at the end of a row cannot be told from untouched cells.
std::string trimmed(const ScreenGrid& grid, int row) {
    std::string text = grid.row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The cursor stays where the write left it, so a test can check row() and column() straight
// afterwards.
void put(ScreenGrid& grid, int row, int column, const std::string& text) {
    grid.move_cursor(row, column);
    grid.write(text.data(), text.size());
}

TEST(ScreenGrid, StartsBlankWithTheCursorTopLeft) {
    const ScreenGrid grid;
    for (int r = 0; r < screen_rows; ++r) EXPECT_EQ(grid.row_text(r), std::string(80, ' '));
    EXPECT_EQ(grid.row(), 0);
    EXPECT_EQ(grid.column(), 0);
}

TEST(ScreenGrid, TextPastColumn79WrapsToColumn0OfTheNextRow) {
    ScreenGrid grid;
    put(grid, 3, 75, "abcdefgh");
    EXPECT_EQ(grid.row_text(3).substr(75), "abcde");
    EXPECT_EQ(trimmed(grid, 4), "fgh");
    EXPECT_EQ(grid.row(), 4);
    EXPECT_EQ(grid.column(), 3);
}

TEST(ScreenGrid, FillingARowExactlyLeavesTheCursorAtTheStartOfTheNext) {
    ScreenGrid grid;
    // The wrap comes with the 80th character itself and does not wait for an 81st.
    put(grid, 7, 0, std::string(80, 'x'));
    EXPECT_EQ(grid.row_text(7), std::string(80, 'x'));
    EXPECT_EQ(grid.row(), 8);
    EXPECT_EQ(grid.column(), 0);
    EXPECT_EQ(trimmed(grid, 8), "");
}

TEST(ScreenGrid, LineFeedGoesToColumn0OfTheNextRowAndCarriageReturnToColumn0) {
    ScreenGrid grid;
    put(grid, 2, 5, "ab\ncd");
    EXPECT_EQ(trimmed(grid, 2), "     ab");
    EXPECT_EQ(trimmed(grid, 3), "cd");
    // The carriage return erases nothing: X and Y take columns 0 and 1, while abcdef stays in
    // columns 10 to 15.
    put(grid, 6, 10, "abcdef\rXY");
    EXPECT_EQ(trimmed(grid, 6), "XY        abcdef");
    EXPECT_EQ(grid.row(), 6);
    EXPECT_EQ(grid.column(), 2);
}

TEST(ScreenGrid, WritingPastTheBottomRowScrollsEverythingUpOneRow) {
    ScreenGrid grid;
    // These texts are short and hold no line feed, so even the one on the bottom row causes no
    // scroll.
    for (int r = 0; r < screen_rows; ++r) put(grid, r, 0, "row " + std::to_string(r));
    EXPECT_FALSE(grid.scrolled());
    // "row 24" fills columns 0 to 5 and "end" starts at 10, hence the four blanks between them
    // below. The line feed then moves each row up by one, and "row 0" is lost.
    put(grid, 24, 10, "end\nnext");
    EXPECT_TRUE(grid.scrolled());
    EXPECT_EQ(trimmed(grid, 0), "row 1");
    EXPECT_EQ(trimmed(grid, 22), "row 23");
    EXPECT_EQ(trimmed(grid, 23), "row 24    end");
    EXPECT_EQ(trimmed(grid, 24), "next");
    EXPECT_EQ(grid.row(), 24);
    EXPECT_EQ(grid.column(), 4);
    // The next write that stays on the grid does not count as a scroll.
    put(grid, 0, 0, "a");
    EXPECT_FALSE(grid.scrolled());
}

TEST(ScreenGrid, TheBottomRightCellScrollsAsSoonAsItIsWritten) {
    // As on the PC's own console: the cursor has to go somewhere after it.
    ScreenGrid grid;
    put(grid, 0, 0, "top");
    // Z is stored at row 24 first and the scroll follows, so it ends up in row 23 and "top" leaves
    // the grid.
    put(grid, 24, 79, "Z");
    EXPECT_TRUE(grid.scrolled());
    EXPECT_EQ(grid.at(23, 79), 'Z');
    EXPECT_EQ(trimmed(grid, 24), "");
    EXPECT_EQ(trimmed(grid, 0), "");
}

TEST(ScreenGrid, BellsAreCountedAndTakeNoCell) {
    ScreenGrid grid;
    grid.move_cursor(1, 1);
    // The result is the number of bells. Of the four bytes only a and b move the cursor, from
    // column 1 to 3.
    EXPECT_EQ(grid.write("a\a\ab", 4), 2);
    EXPECT_EQ(trimmed(grid, 1), " ab");
    EXPECT_EQ(grid.column(), 3);
}

TEST(ScreenGrid, EveryWrittenCellIsReported) {
    ScreenGrid grid;
    grid.move_cursor(0, 78);
    std::vector<std::pair<int, int>> cells;
    // The callback gets the cell a character was stored in, not the cursor after it. The bell and
    // the line feed report nothing, and b in column 79 wraps, so c lands at 1, 0.
    grid.write("ab\ac\nd", 6, [&](int r, int c) { cells.emplace_back(r, c); });
    const std::vector<std::pair<int, int>> expected = {{0, 78}, {0, 79}, {1, 0}, {2, 0}};
    EXPECT_EQ(cells, expected);
}

TEST(ScreenGrid, EightBitCharactersAreKeptAsTheyAre) {
    ScreenGrid grid;
    put(grid, 0, 0, "M\xfcller");
    EXPECT_EQ(trimmed(grid, 0), "M\xfcller");
}

TEST(ScreenGrid, BlankClearsTheRectangleCornersIncludedAndLeavesTheCursor) {
    ScreenGrid grid;
    for (int r = 0; r < 10; ++r) put(grid, r, 0, std::string(80, 'x'));
    grid.move_cursor(12, 34);
    // The order is top, left, bottom, right: columns 5 to 9 are five cells, which leaves 70 after
    // them.
    grid.blank(2, 5, 4, 9);
    for (int r = 0; r < 10; ++r) {
        const std::string expected = r >= 2 && r <= 4
                                         ? std::string(5, 'x') + "     " + std::string(70, 'x')
                                         : std::string(80, 'x');
        EXPECT_EQ(grid.row_text(r), expected) << "row " << r;
    }
    EXPECT_EQ(grid.row(), 12);
    EXPECT_EQ(grid.column(), 34);
}

TEST(ScreenGrid, BlankClipsToTheGridAndAnEmptyRectangleBlanksNothing) {
    ScreenGrid grid;
    for (int r = 0; r < 24; ++r) put(grid, r, 0, std::string(80, 'x'));
    // One character short, since an 80th would scroll the grid and leave row 24 blank.
    put(grid, 24, 0, std::string(79, 'x'));
    // Clipped, this is rows 0 to 24 and columns 75 to 79.
    grid.blank(-3, 75, 300, 200);
    EXPECT_EQ(grid.row_text(0), std::string(75, 'x') + "     ");
    EXPECT_EQ(grid.row_text(24), std::string(75, 'x') + "     ");
    // A bottom above the top, or a right edge before the left, means empty; the edges are not
    // swapped.
    grid.blank(10, 20, 9, 30);
    grid.blank(10, 20, 10, 19);
    EXPECT_EQ(grid.row_text(10), std::string(75, 'x') + "     ");
}

TEST(ScreenGrid, ACursorOutsideTheGridIsKeptOnItsEdge) {
    ScreenGrid grid;
    grid.move_cursor(40, 200);
    EXPECT_EQ(grid.row(), 24);
    EXPECT_EQ(grid.column(), 79);
    grid.move_cursor(-1, -5);
    EXPECT_EQ(grid.row(), 0);
    EXPECT_EQ(grid.column(), 0);
}

}  // namespace
