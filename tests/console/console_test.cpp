// The console layer that every screen is drawn with.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_io.h"
#include "platform/text_file.h"
#include "support/test_support.h"

namespace {

// Drives the console functions against a memory console of 25 rows and 80 columns, then reads back
// its cells, its cursor and the keys left over. The ScopedMemoryConsole member installs the device
// for the length of a test, so free functions such as show_at and get_choice act on it without
// being handed it. Keys are scripted before a call that waits; when none is left the on_empty hook
// is asked, and one pause test uses that moment to copy a row while the prompt is still up. An
// extended key is scripted as two codes, a prefix and a scan code, and several tests count on
// that.
class ConsoleTest : public ::testing::Test {
  protected:
    // A destructor's body runs before the members are destroyed, so screen can still be used here.
    ~ConsoleTest() override { screen->on_empty = nullptr; }
    // Every cell an 'x' but the bottom right one, whose writing would scroll
    // the screen.
    static void fill_screen() {
        for (int16_t r = 0; r < 24; ++r) show_at(r, 0, std::string(80, 'x').c_str());
        show_at(24, 0, std::string(79, 'x').c_str());
    }
    static std::string filled_row(int row) {
        // Row 24 ends in a blank, the cell that fill_screen leaves out.
        return row == 24 ? std::string(79, 'x') + " " : std::string(80, 'x');
    }
    ScopedMemoryConsole screen;
};

// The screen as it was when the program first waited for a key.
std::string row_at_wait;
// Kept outside the fixture because the hook is a plain function that is handed the console and
// nothing else.
int row_to_remember = 0;
int remember_row_and_press(MemoryConsole& console) {
    row_at_wait = console.row_text(row_to_remember);
    // The returned code serves as the key that ends the wait.
    return 'k';
}

TEST_F(ConsoleTest, ShowAtWritesAtTheRowAndColumnAndLeavesTheCursorBehind) {
    show_at(10, 15, "1230 bytes");
    EXPECT_EQ(screen->trimmed_from(10, 0), std::string(15, ' ') + "1230 bytes");
    EXPECT_EQ(screen->cursor_row(), 10);
    EXPECT_EQ(screen->cursor_column(), 25);
}

TEST_F(ConsoleTest, APercentSignIsShownAndWrittenLiterally) {
    ScopedTempDir dir;
    // Taken as a format, %d and %s would fetch arguments that were not passed, so the text is sent
    // through both screen functions and the file writer.
    const char* value = "100%d of 50%s";
    show_at(3, 20, value);
    show_pair_at(4, 20, value, value);
    EXPECT_EQ(screen->trimmed_from(3, 20), "100%d of 50%s");
    EXPECT_EQ(screen->trimmed_from(4, 20), "100%d of 50%s100%d of 50%s");
    TextFile* file = text_open("SETUP.TXT", TextMode::write);
    ASSERT_NE(file, nullptr);
    EXPECT_GE(write_line(value, file), 0);
    text_close(file);
    EXPECT_EQ(read_file("SETUP.TXT"), "100%d of 50%s\r\n");
}

TEST_F(ConsoleTest, ShowPairAtPutsTheSecondTextRightBehindTheFirst) {
    show_pair_at(16, 15, "Load starts at: ", "14:05:09");
    EXPECT_EQ(screen->trimmed_from(16, 15), "Load starts at: 14:05:09");
    show_pair_at(17, 15, "", "x");
    EXPECT_EQ(screen->trimmed_from(17, 15), "x");
}

TEST_F(ConsoleTest, ALineFeedInATextGoesToColumn0OfTheNextRow) {
    show_at(6, 10, "one\ntwo");
    EXPECT_EQ(screen->trimmed_from(6, 0), std::string(10, ' ') + "one");
    EXPECT_EQ(screen->trimmed_from(7, 0), "two");
}

TEST_F(ConsoleTest, PrintFormattedWritesAtTheCursor) {
    set_cursor(18, 31);
    // The width of 5 is a minimum: 7.00 gets one blank in front, while 125.00 below takes six
    // cells and is not cut.
    print_formatted("%5.2f seconds.", 7.0);
    set_cursor(19, 31);
    print_formatted("%5.2f seconds.", 125.0);
    set_cursor(10, 15);
    print_formatted("%-6ld|%c|%s|%d", 42L, 'c', "s", -3);
    EXPECT_EQ(screen->trimmed_from(18, 31), " 7.00 seconds.");
    EXPECT_EQ(screen->trimmed_from(19, 31), "125.00 seconds.");
    EXPECT_EQ(screen->trimmed_from(10, 15), "42    |c|s|-3");
}

TEST_F(ConsoleTest, PrintFormattedCutsAnOverlongTextAt1023Characters) {
    const std::string long_text(2000, 'y');
    set_cursor(0, 0);
    print_formatted("%s", long_text.c_str());
    // 12 whole rows and 63 cells of the thirteenth.
    EXPECT_EQ(screen->cursor_row(), 12);
    // 1023 = 12 * 80 + 63, so the cursor stands right behind the last character kept.
    EXPECT_EQ(screen->cursor_column(), 63);
    EXPECT_EQ(screen->trimmed_from(12, 0), std::string(63, 'y'));
}

TEST_F(ConsoleTest, ClearWindowBlanksExactlyTheRectangle) {
    fill_screen();
    // The cursor is put outside the window, so a clear that moved it would show.
    set_cursor(20, 33);
    // The arguments are top row, left column, bottom row and right column.
    clear_window(5, 10, 5, 79);
    for (int r = 0; r < screen_rows; ++r) {
        const std::string expected =
            r == 5 ? std::string(10, 'x') + std::string(70, ' ') : filled_row(r);
        EXPECT_EQ(screen->row_text(r), expected) << "row " << r;
    }
    EXPECT_EQ(screen->cursor_row(), 20);
    EXPECT_EQ(screen->cursor_column(), 33);
}

TEST_F(ConsoleTest, ClearWindowCornersAreIncludedAndTheRestStays) {
    fill_screen();
    clear_window(16, 0, 20, 79);
    for (int r = 0; r < screen_rows; ++r) {
        EXPECT_EQ(screen->row_text(r), r >= 16 && r <= 20 ? std::string(80, ' ') : filled_row(r))
            << "row " << r;
    }
    // The smallest window, one cell: its neighbours at columns 2 and 4 must keep their x.
    clear_window(2, 3, 2, 3);
    EXPECT_EQ(screen->text_at(2, 2, 3), "x x");
}

TEST_F(ConsoleTest, ClearWindowBeyondTheScreenIsClipped) {
    fill_screen();
    // Row 300 and column 255 are cut back to 24 and 79, and nothing may wrap round to other rows
    // or to the columns before 70.
    clear_window(22, 70, 300, 255);
    EXPECT_EQ(screen->row_text(21), std::string(80, 'x'));
    for (int r = 22; r < 25; ++r)
        EXPECT_EQ(screen->row_text(r), std::string(70, 'x') + std::string(10, ' '));
}

TEST_F(ConsoleTest, ClearScreenBlanksAllAndTheCursorKeepsItsPlace) {
    fill_screen();
    set_cursor(7, 9);
    clear_screen();
    for (int r = 0; r < screen_rows; ++r)
        EXPECT_EQ(screen->row_text(r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(screen->cursor_row(), 7);
    EXPECT_EQ(screen->cursor_column(), 9);
}

TEST_F(ConsoleTest, PauseAtShowsThePromptWaitsThenBlanksTheRowFromItsColumn) {
    show_at(12, 0, "keep this ");
    show_at(13, 0, "next row");
    row_to_remember = 12;
    // No key is scripted, so the wait inside pause_at calls the hook; the row to copy has to be
    // set before that.
    screen->on_empty = remember_row_and_press;
    pause_at(12, 10, "Press any key", " to go on.");
    // 10 + 13 + 10 = 33 characters: the text already in the row and both parts of the prompt.
    EXPECT_EQ(row_at_wait.substr(0, 33), "keep this Press any key to go on.");
    EXPECT_EQ(screen->trimmed_from(12, 0), "keep this");
    EXPECT_EQ(screen->trimmed_from(13, 0), "next row");
}

TEST_F(ConsoleTest, PauseAtTakesAFunctionKeyWhole) {
    screen->push_extended(key::f1);
    screen->push_key('Z');
    pause_at(12, 10, "Press any key.", "");
    // Both codes of F1 are gone. Had the pause taken the prefix alone, the scan code would still
    // be waiting and could pass for a key of its own.
    EXPECT_EQ(screen->keys_left(), 1u);
    EXPECT_EQ(get_key(), 'Z');
    EXPECT_EQ(screen->trimmed_from(12, 0), "");
}

TEST_F(ConsoleTest, PauseAtTakesAnOrdinaryKeyAlone) {
    screen->push_keys("ab");
    pause_at(12, 10, "Press any key.", "");
    EXPECT_EQ(screen->keys_left(), 1u);
}

TEST_F(ConsoleTest, GetChoiceTurnsLowerCaseIntoUpperCase) {
    screen->push_key('s');
    EXPECT_EQ(get_choice("MSX"), 'S');
    screen->push_key('m');
    EXPECT_EQ(get_choice("MSX"), 'M');
    screen->push_key('7');
    EXPECT_EQ(get_choice("0123456789ABSM"), '7');
}

TEST_F(ConsoleTest, GetChoiceIgnoresKeysOutsideTheSetAndExtendedKeysWhole) {
    // Many extended keys' second codes are letters of the menus: Right is
    // 'M', Del is 'S', F8 is 'B', F10 is 'D'. None may choose anything.
    screen->push_keys("a1");
    screen->push_key(key::escape);
    screen->push_key(key::enter);
    screen->push_key(key::end_of_input);
    for (int scan : {key::right, key::del, key::f1, key::f1 + 7, key::f10, key::up, key::down}) {
        screen->push_extended(scan);
    }
    screen->push_keys("x");
    EXPECT_EQ(get_choice("MSX"), 'X');
    // The refused keys were consumed on the way to the x, so none of them can reach the next
    // prompt.
    EXPECT_EQ(screen->keys_left(), 0u);
}

TEST_F(ConsoleTest, GetChoiceOnTheMainMenuIsNotChosenByFunctionKeys) {
    // F8, F10 and Del have the second codes B, D and S, and all three are choices of this menu.
    for (int scan : {key::f1 + 7, key::f10, key::del}) screen->push_extended(scan);
    screen->push_keys("t");
    EXPECT_EQ(get_choice("123BDTLSX"), 'T');
}

TEST_F(ConsoleTest, GetChoiceNeverTakesAnUpperCaseKeyForALowerCaseOneOrViceVersa) {
    // Only a to z are folded; other codes are compared as they are.
    screen->push_keys(
        "{\xe9"
        "A");
    // '{' lies 32 above '[' just as 'a' lies 32 above 'A', so folding without a check for a to z
    // would choose '[' here.
    EXPECT_EQ(get_choice("A["), 'A');
}

TEST_F(ConsoleTest, GetChoiceShowsNothing) {
    show_at(18, 10, "Please select an item: ");
    screen->push_keys("qs");
    get_choice("MSX");
    EXPECT_EQ(screen->trimmed_from(18, 10), "Please select an item:");
    // The prompt's 23 characters from column 10 leave the cursor at 33; neither the refused q nor
    // the accepted s moves it.
    EXPECT_EQ(screen->cursor_column(), 33);
}

TEST_F(ConsoleTest, EscPressedWithNothingWaitingReturnsAtOnce) {
    // The default hook would end the test if esc_pressed tried to wait.
    EXPECT_EQ(esc_pressed(), 0);
    // A single poll shows that the call looked once and did not loop until a key came.
    EXPECT_EQ(screen->polls(), 1);
}

TEST_F(ConsoleTest, EscPressedConsumesAnyOtherKey) {
    screen->push_key('A');
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(screen->keys_left(), 0u);
    screen->push_key(key::escape);
    EXPECT_EQ(esc_pressed(), 1);
    EXPECT_EQ(screen->keys_left(), 0u);
}

TEST_F(ConsoleTest, EscPressedTakesExactlyOneCode) {
    screen->push_extended(key::up);
    screen->push_key(key::escape);
    EXPECT_EQ(esc_pressed(), 0);
    // The first call took the prefix alone, so the scan code and the Esc remain; the next two
    // calls take one each, and the last of them reports the Esc.
    EXPECT_EQ(screen->keys_left(), 2u);
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(esc_pressed(), 1);
}

TEST_F(ConsoleTest, EscPressedSeesAKeyOnlyOnceItHasArrived) {
    screen->push_key_after_polls(3, key::escape);
    int steps = 0;
    while (esc_pressed() == 0) ++steps;
    // Three polls find nothing and the fourth finds the Esc, so the loop counts three steps.
    EXPECT_EQ(steps, 3);
}

TEST_F(ConsoleTest, FlushScreenIsHarmlessOnTheMemoryConsole) {
    show_at(0, 0, "a");
    flush_screen();
    EXPECT_EQ(screen->trimmed_from(0, 0), "a");
}

}  // namespace
