// The test console itself, the device registry and the line editor that
// reads through whatever device is installed.
#include "platform/memory_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console_io.h"
#include "support/test_support.h"

namespace {

// Moving the cursor first makes the text start at the given cell, whatever an earlier write left
// behind. The length is passed along, so the device need not look for a terminator.
void write(ConsoleDevice& device, int row, int column, const std::string& text) {
    device.move_cursor(row, column);
    device.write_text(text.data(), text.size());
}

TEST(MemoryConsole, ReadsTheScreenByRowAndColumn) {
    MemoryConsole console;
    write(console, 10, 15, "1230 bytes   ");
    EXPECT_EQ(console.text_at(10, 15, 4), "1230");
    EXPECT_EQ(console.trimmed_from(10, 15), "1230 bytes");
    EXPECT_EQ(console.trimmed_from(10, 0), std::string(15, ' ') + "1230 bytes");
    // Only columns 76 to 79 are left of the 80 in a row, so a request for ten cells comes back as
    // four blanks. A start at column 80 lies past the row and gives an empty text, not a failure.
    EXPECT_EQ(console.text_at(10, 76, 10), "    ");
    EXPECT_EQ(console.text_at(10, 80, 3), "");
    const std::string screen = console.screen_text();
    // Blanks at the end of a row are dropped and every row ends in a line feed. Ten empty rows,
    // the text on row 10 and fourteen more rows make 10 + 1 + 14 = 25 line feeds.
    EXPECT_EQ(screen,
              std::string(10, '\n') + std::string(15, ' ') + "1230 bytes" + std::string(15, '\n'));
}

TEST(MemoryConsole, CountsBellsAndShowsThemNowhere) {
    MemoryConsole console;
    // Three bells and then one more must add up to 4 across separate writes. Row 0 staying blank
    // shows that a bell takes up no cell.
    write(console, 0, 0, "\a\a\a");
    write(console, 0, 0, "\a");
    EXPECT_EQ(console.bells(), 4);
    EXPECT_EQ(console.row_text(0), std::string(80, ' '));
}

TEST(MemoryConsole, DeliversScriptedKeysInOrder) {
    MemoryConsole console;
    console.push_keys("ab\r");
    // One extended key is read as two codes, key::extended and then its own. The script therefore
    // gives 3 + 2 + 1 = 6 reads.
    console.push_extended(key::f1);
    console.push_key(key::end_of_input);
    for (int expected :
         {int{'a'}, int{'b'}, key::enter, key::extended, key::f1, key::end_of_input}) {
        EXPECT_EQ(console.get_key(), expected);
    }
    EXPECT_EQ(console.keys_left(), 0u);
}

TEST(MemoryConsole, EightBitKeysArriveAsPositiveCodes) {
    MemoryConsole console;
    // Where char is signed, this character is -23, so it has to go through unsigned char to come
    // out as 0xe9.
    console.push_keys("\xe9");
    EXPECT_EQ(console.get_key(), 0xe9);
}

TEST(MemoryConsole, KeyWaitingCountsPollsAndConsumesNothing) {
    MemoryConsole console;
    EXPECT_FALSE(console.key_waiting());
    console.push_key('A');
    EXPECT_TRUE(console.key_waiting());
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.keys_left(), 1u);
    // The poll of the empty script counts as well as the two that saw 'A', hence 3. Polling left
    // the key in place for get_key.
    EXPECT_EQ(console.polls(), 3);
    EXPECT_EQ(console.get_key(), 'A');
    EXPECT_FALSE(console.key_waiting());
}

TEST(MemoryConsole, AKeyAfterPollsIsSeenByThePollAfterThatMany) {
    MemoryConsole console;
    console.key_waiting();  // polls before the push do not count
    // The count starts at the push: the next three polls see nothing and the fourth finds the key.
    // The poll made just before must not shorten that.
    console.push_key_after_polls(3, key::escape);
    console.push_key('N');
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(console.key_waiting()) << "poll " << i;
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.get_key(), key::escape);
    // The key behind it was pushed as visible at once.
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.get_key(), 'N');
}

TEST(MemoryConsole, AKeyBehindADelayedOneWaitsForIt) {
    MemoryConsole console;
    // Keys stay in the order of the script. 'y' has no delay of its own but cannot overtake 'x',
    // so two polls find nothing and the third finds 'x'.
    console.push_key_after_polls(2, 'x');
    console.push_key('y');
    EXPECT_FALSE(console.key_waiting());
    EXPECT_FALSE(console.key_waiting());
    EXPECT_TRUE(console.key_waiting());
}

TEST(MemoryConsole, WaitingTakesADelayedKeyAtOnce) {
    // get_key waits, so for it the key has simply arrived.
    MemoryConsole console;
    console.push_key_after_polls(100, 'q');
    EXPECT_EQ(console.get_key(), 'q');
}

TEST(MemoryConsole, AnEmptyScriptAsksTheHook) {
    MemoryConsole console;
    // The hook is handed the console, so it can choose its answer from what is on the screen. Row
    // 0 begins with 'P' here, which makes it 'y', and get_key returns that as if it had been
    // scripted.
    console.on_empty = [](MemoryConsole& c) {
        return c.row_text(0)[0] == 'P' ? int{'y'} : int{'n'};
    };
    write(console, 0, 0, "Prompt");
    EXPECT_EQ(console.get_key(), 'y');
}

using MemoryConsoleDeathTest = ::testing::Test;

TEST_F(MemoryConsoleDeathTest, AWaitTheScriptDidNotForeseeEndsTheTestWithTheScreen) {
    MemoryConsole console;
    write(console, 5, 10, "Press any key");
    // The call runs in a child process and the pattern is matched against its error output. The
    // middle part spans line breaks, because the screen is printed some lines after the message.
    EXPECT_DEATH(console.get_key(), "a key was wanted but none was scripted(.|\n)*Press any key");
}

TEST_F(MemoryConsoleDeathTest, EndlessEndsOfInputStopTheTestRatherThanHangIt) {
    MemoryConsole console;
    // This hook never runs dry, so the empty-script failure cannot stop the loop below. The
    // console itself has to notice that it hands out nothing but ends of input.
    console.on_empty = [](MemoryConsole&) { return key::end_of_input; };
    EXPECT_DEATH(
        {
            for (;;) console.get_key();
        },
        "the input has ended but keys are still wanted");
}

TEST(MemoryConsole, EndsOfInputBetweenKeysAreFine) {
    MemoryConsole console;
    // There are 3000 ends of input in total but never two in a row, since a real key follows each.
    // They must not trip the stop that the endless case above relies on.
    for (int i = 0; i < 3000; ++i) {
        console.push_key(key::end_of_input);
        console.push_key('k');
    }
    while (console.keys_left() > 0) console.get_key();
}

TEST_F(MemoryConsoleDeathTest, TheDefaultDeviceIsAMemoryConsoleThatRefusesToWait) {
    // Passing null puts the default device back, so the test does not depend on what was installed
    // before it.
    set_console_device(nullptr);
    ConsoleDevice& device = console_device();
    EXPECT_NE(dynamic_cast<MemoryConsole*>(&device), nullptr);
    EXPECT_DEATH(get_key(), "a key was wanted but none was scripted");
}

TEST(ConsoleDeviceRegistry, InstallsAndRestores) {
    // The device is remembered by address before the scope opens. Comparing addresses afterwards
    // proves that the very same object came back, not merely another console.
    ConsoleDevice& fallback = console_device();
    {
        ScopedMemoryConsole screen;
        EXPECT_EQ(&console_device(), &*screen);
        screen->push_key('z');
        EXPECT_EQ(key_waiting(), 1);
        EXPECT_EQ(get_key(), 'z');
        EXPECT_EQ(key_waiting(), 0);
    }
    EXPECT_EQ(&console_device(), &fallback);
}

// The line editor, as an operator types into it.
class InputLineTest : public ::testing::Test {
protected:
    // The prompt is 25 characters long and starts at column 10, so typing is echoed from column
    // 35. The '#' filling shows any write past the text, and "previous" shows whether a failed
    // read touched the buffer.
    InputLineTest() {
        show(11, 10, "Enter setup file name  : ");
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, "previous");
    }
    void show(int row, int column, const std::string& text) { write(*screen, row, column, text); }
    // The room counts characters without the terminator, so a room of 79 needs 80 bytes of the
    // buffer.
    bool read(int room = 79) { return input_line(buffer, room); }

    // As a member it is installed before the constructor's body runs, which already writes the
    // prompt to it.
    ScopedMemoryConsole screen;
    char buffer[256];
};

TEST_F(InputLineTest, ReturnEndsTheLineWhichIsEchoedAtTheCursor) {
    screen->push_keys("VEXBENCH.ARG\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "VEXBENCH.ARG");
    EXPECT_EQ(screen->trimmed_from(11, 10), "Enter setup file name  : VEXBENCH.ARG");
    EXPECT_EQ(screen->cursor_row(), 11);
    // Twelve characters echoed from column 35 end at 47. Return itself does not move the cursor.
    EXPECT_EQ(screen->cursor_column(), 47);
}

TEST_F(InputLineTest, LineFeedEndsTheLineLikeReturn) {
    screen->push_keys("ab\n");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(InputLineTest, AnEmptyLineIsAnEmptyText) {
    screen->push_keys("\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "");
}

TEST_F(InputLineTest, BackspaceTakesTheLastCharacterOffTheLineAndTheScreen) {
    // The line goes abx, ab, abc, ab, abd: code 127 erases just as '\b' does. Three characters
    // remain, so the cursor stands at 35 + 3 = 38.
    screen->push_keys("abx\bc");
    screen->push_key(127);
    screen->push_keys("d\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "abd");
    EXPECT_EQ(screen->trimmed_from(11, 35), "abd");
    EXPECT_EQ(screen->cursor_column(), 38);
}

TEST_F(InputLineTest, BackspaceOnAnEmptyLineLeavesThePromptAlone) {
    // The literal is split because "\x7fa" would be read as one longer hexadecimal escape.
    screen->push_keys(
        "\b\b\x7f"
        "a\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(screen->trimmed_from(11, 10), "Enter setup file name  : a");
}

TEST_F(InputLineTest, BackspaceFollowsTheEchoBackOverAWrappedRow) {
    // 'a' and 'b' fill columns 78 and 79, and 'c' wraps to row 6. The second backspace has to step
    // back up to column 79 to erase 'b'. 'X' then lands there, and the cursor wraps again to row
    // 6, column 0.
    screen->move_cursor(5, 78);
    screen->push_keys("abc\b\bX\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "aX");
    EXPECT_EQ(screen->text_at(5, 78, 2), "aX");
    EXPECT_EQ(screen->trimmed_from(6, 0), "");
    EXPECT_EQ(screen->cursor_row(), 6);
    EXPECT_EQ(screen->cursor_column(), 0);
}

TEST_F(InputLineTest, TakesNoMoreThanTheRoomAndIgnoresTheRest) {
    const std::string typed = std::string(79, 'n') + "0123456789";
    screen->push_keys(typed + "\r");
    ASSERT_TRUE(read(79));
    EXPECT_EQ(std::string(buffer), std::string(79, 'n'));
    // The terminator belongs at index 79, so index 80 must still hold the filling.
    EXPECT_EQ(buffer[80], '#');
    // Only what was taken is echoed: 45 cells on the prompt's row, 34 below.
    EXPECT_EQ(screen->trimmed_from(11, 35), std::string(45, 'n'));
    EXPECT_EQ(screen->trimmed_from(12, 0), std::string(34, 'n'));
}

TEST_F(InputLineTest, AFullLineStillTakesBackspaceAndThenMore) {
    // The two 'z' are dropped and not counted. The backspace therefore removes the fifth 'a',
    // which makes room for 'b'.
    screen->push_keys(std::string(5, 'a') + "zz\bb\r");
    ASSERT_TRUE(read(5));
    EXPECT_STREQ(buffer, "aaaab");
}

TEST_F(InputLineTest, FunctionAndCursorKeysAreIgnoredWhole) {
    // Their second codes read as letters (Left is 'K', Del is 'S', F8 is 'B')
    // and must not be typed by them.
    screen->push_key('a');
    for (int scan : {key::left, key::del, key::f1 + 7, key::home, key::up})
        screen->push_extended(scan);
    screen->push_keys("b\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(screen->keys_left(), 0u);
}

TEST_F(InputLineTest, ControlCodesAreIgnoredAndEightBitCharactersKept) {
    screen->push_keys(
        "a\tb\x01\x1b"
        "c\xe9\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "abc\xe9");
}

TEST_F(InputLineTest, TheEndOfTheInputWithNothingTypedFailsAndLeavesTheBuffer) {
    // On an empty line, codes 4 and 26 (Ctrl-D and Ctrl-Z) count as the end of the input too.
    for (int end : {key::end_of_input, 4, 26}) {
        screen->push_key(end);
        EXPECT_FALSE(read()) << end;
        EXPECT_STREQ(buffer, "previous") << end;
        // Index 8 is the terminator of "previous", so 9 is the first byte of the filling.
        EXPECT_EQ(buffer[9], '#');
    }
}

TEST_F(InputLineTest, TheEndOfTheInputAfterTypingEndsTheLine) {
    screen->push_keys("ab");
    screen->push_key(key::end_of_input);
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(InputLineTest, CtrlDAndCtrlZAfterTypingAreIgnored) {
    // With text on the line, the same two codes that end an empty one are skipped like other
    // control codes.
    screen->push_keys(
        "ab\x04\x1a"
        "c\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(InputLineTest, TypingThenErasingEverythingThenEndingStillFails) {
    // What decides is whether the line is empty when the input ends, not whether anything was ever
    // typed.
    screen->push_keys("ab\b\b");
    screen->push_key(key::end_of_input);
    EXPECT_FALSE(read());
    EXPECT_STREQ(buffer, "previous");
}

TEST_F(InputLineTest, AnExtendedKeyCutOffByTheEndOfInputEndsTheLine) {
    screen->push_keys("ab");
    // The prefix is pushed alone, so the end of the input arrives where the second code belongs.
    // Swallowing it as that code would leave the editor wanting a key from an empty script.
    screen->push_key(key::extended);
    screen->push_key(key::end_of_input);
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "ab");
}

}  // namespace
