// The test console itself, the device registry and the line editor that
// reads through whatever device is installed.
#include "console/memory_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_io.h"
#include "support/test_support.h"

namespace {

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
    EXPECT_EQ(console.text_at(10, 76, 10), "    ");
    EXPECT_EQ(console.text_at(10, 80, 3), "");
    const std::string screen = console.screen_text();
    EXPECT_EQ(screen,
              std::string(10, '\n') + std::string(15, ' ') + "1230 bytes" + std::string(15, '\n'));
}

TEST(MemoryConsole, CountsBellsAndShowsThemNowhere) {
    MemoryConsole console;
    write(console, 0, 0, "\a\a\a");
    write(console, 0, 0, "\a");
    EXPECT_EQ(console.bells(), 4);
    EXPECT_EQ(console.row_text(0), std::string(80, ' '));
}

TEST(MemoryConsole, DeliversScriptedKeysInOrder) {
    MemoryConsole console;
    console.push_keys("ab\r");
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
    EXPECT_EQ(console.polls(), 3);
    EXPECT_EQ(console.get_key(), 'A');
    EXPECT_FALSE(console.key_waiting());
}

TEST(MemoryConsole, AKeyAfterPollsIsSeenByThePollAfterThatMany) {
    MemoryConsole console;
    console.key_waiting();  // polls before the push do not count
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
    EXPECT_DEATH(console.get_key(), "a key was wanted but none was scripted(.|\n)*Press any key");
}

TEST_F(MemoryConsoleDeathTest, EndlessEndsOfInputStopTheTestRatherThanHangIt) {
    MemoryConsole console;
    console.on_empty = [](MemoryConsole&) { return key::end_of_input; };
    EXPECT_DEATH(
        {
            for (;;) console.get_key();
        },
        "the input has ended but keys are still wanted");
}

TEST(MemoryConsole, EndsOfInputBetweenKeysAreFine) {
    MemoryConsole console;
    for (int i = 0; i < 3000; ++i) {
        console.push_key(key::end_of_input);
        console.push_key('k');
    }
    while (console.keys_left() > 0) console.get_key();
}

TEST_F(MemoryConsoleDeathTest, TheDefaultDeviceIsAMemoryConsoleThatRefusesToWait) {
    set_console_device(nullptr);
    ConsoleDevice& device = console_device();
    EXPECT_NE(dynamic_cast<MemoryConsole*>(&device), nullptr);
    EXPECT_DEATH(get_key(), "a key was wanted but none was scripted");
}

TEST(ConsoleDeviceRegistry, InstallsAndRestores) {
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

// A live line as a load keeps one: a counter it puts together on demand.
class CountingLine : public LiveLine {
  public:
    long count = 0;
    mutable int renders = 0;
    size_t render(char* text, size_t room) const override {
        ++renders;
        return static_cast<size_t>(std::snprintf(text, room, "%ld records", count));
    }
    void step() {
        ++count;
        stale = true;
    }
};

// Every way a test reads the screen finds the line as the last step left it,
// the cursor standing behind it.
TEST(MemoryConsoleLiveLine, EveryReadingOfTheScreenShowsTheLineOfTheLastStep) {
    struct Reading {
        const char* name;
        std::string (*read)(const MemoryConsole&);
        std::string expected;
    };
    const Reading readings[] = {
        {"row_text", [](const MemoryConsole& c) { return c.row_text(10); },
         std::string(15, ' ') + "3 records" + std::string(56, ' ')},
        {"text_at", [](const MemoryConsole& c) { return c.text_at(10, 15, 9); }, "3 records"},
        {"trimmed_from", [](const MemoryConsole& c) { return c.trimmed_from(10, 15); },
         "3 records"},
        {"screen_text", [](const MemoryConsole& c) { return c.screen_text().substr(10, 25); },
         std::string(15, ' ') + "3 records\n"},
        {"grid", [](const MemoryConsole& c) { return std::string(1, c.grid().at(10, 15)); }, "3"},
        {"cursor_row", [](const MemoryConsole& c) { return std::to_string(c.cursor_row()); }, "10"},
        {"cursor_column", [](const MemoryConsole& c) { return std::to_string(c.cursor_column()); },
         "24"},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.name);
        MemoryConsole console;
        console.move_cursor(3, 3);
        CountingLine line;
        console.set_live_line(10, 15, &line);
        EXPECT_EQ(console.trimmed_from(10, 0), "") << "nothing to show before the first step";
        for (int i = 0; i < 3; ++i) line.step();
        EXPECT_EQ(r.read(console), r.expected);
        console.set_live_line(0, 0, nullptr);
    }
}

// The line is put together once per look, not once per step, and a look
// after no step writes nothing: what else was written over the line since
// stays, as it would have stayed if the line had been written at its step.
TEST(MemoryConsoleLiveLine, IsPutTogetherOnlyWhenStaleAndLookedAt) {
    MemoryConsole console;
    CountingLine line;
    console.set_live_line(10, 15, &line);
    for (int i = 0; i < 1000; ++i) line.step();
    EXPECT_EQ(line.renders, 0);
    EXPECT_EQ(console.trimmed_from(10, 15), "1000 records");
    EXPECT_EQ(console.trimmed_from(10, 15), "1000 records");
    EXPECT_EQ(line.renders, 1);
    write(console, 10, 15, "ab");
    EXPECT_EQ(console.trimmed_from(10, 15), "ab00 records");
    EXPECT_EQ(line.renders, 1);
    console.set_live_line(0, 0, nullptr);
}

// Whatever the program does next on the screen comes after the line of the
// last step, so the screen reads as the sequential writes left it.
TEST(MemoryConsoleLiveLine, OtherOutputComesAfterTheLineOfTheLastStep) {
    struct Case {
        const char* name;
        void (*act)(MemoryConsole&);
        std::string row10;
        int cursor_row, cursor_column;
    };
    const Case cases[] = {
        // A text over part of the line overwrites the line, not the other way round.
        {"write over it", [](MemoryConsole& c) { write(c, 10, 17, "XY"); }, "7 XYcords", 10, 19},
        {"write elsewhere", [](MemoryConsole& c) { write(c, 12, 10, "Lock"); }, "7 records", 12,
         14},
        // A cursor move alone leaves the cursor where it was moved to.
        {"cursor move", [](MemoryConsole& c) { c.move_cursor(20, 5); }, "7 records", 20, 5},
        {"blank over it", [](MemoryConsole& c) { c.blank_window(10, 19, 10, 79); }, "7 re", 10, 24},
        {"removal", [](MemoryConsole& c) { c.set_live_line(0, 0, nullptr); }, "7 records", 10, 24},
        {"flush", [](MemoryConsole& c) { c.flush(); }, "7 records", 10, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryConsole console;
        CountingLine line;
        console.set_live_line(10, 15, &line);
        for (int i = 0; i < 7; ++i) line.step();
        c.act(console);
        // Taken away before the screen is read, so only the action drew it.
        console.set_live_line(0, 0, nullptr);
        EXPECT_EQ(console.trimmed_from(10, 15), c.row10);
        EXPECT_EQ(console.cursor_row(), c.cursor_row);
        EXPECT_EQ(console.cursor_column(), c.cursor_column);
    }
}

// A hook that answers an unforeseen key, or a line taken away, sees the
// screen as it stands; a line taken away is drawn no more.
TEST(MemoryConsoleLiveLine, AKeyWaitSeesTheLineAndARemovedLineStaysAsItWas) {
    MemoryConsole console;
    CountingLine line;
    console.set_live_line(10, 15, &line);
    line.step();
    static std::string seen;
    console.on_empty = [](MemoryConsole& c) {
        seen = c.trimmed_from(10, 15);
        return int{'n'};
    };
    EXPECT_EQ(console.get_key(), 'n');
    EXPECT_EQ(seen, "1 records");
    line.step();
    console.set_live_line(0, 0, nullptr);
    line.step();
    EXPECT_EQ(console.trimmed_from(10, 15), "2 records");
}

// The polls of a load's steps are only counted; the line waits for a look.
TEST(MemoryConsoleLiveLine, PollsBetweenStepsDrawNothing) {
    MemoryConsole console;
    CountingLine line;
    console.set_live_line(10, 15, &line);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(console.key_waiting());
        line.step();
    }
    EXPECT_EQ(line.renders, 0);
    EXPECT_EQ(console.polls(), 50);
    EXPECT_EQ(console.trimmed_from(10, 15), "50 records");
    console.set_live_line(0, 0, nullptr);
}

// The line editor, as an operator types into it.
class InputLineTest : public ::testing::Test {
  protected:
    InputLineTest() {
        show(11, 10, "Enter setup file name  : ");
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, "previous");
    }
    void show(int row, int column, const std::string& text) { write(*screen, row, column, text); }
    bool read(int room = 79) { return input_line(buffer, room); }

    ScopedMemoryConsole screen;
    char buffer[256];
};

TEST_F(InputLineTest, ReturnEndsTheLineWhichIsEchoedAtTheCursor) {
    screen->push_keys("VEXBENCH.ARG\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "VEXBENCH.ARG");
    EXPECT_EQ(screen->trimmed_from(11, 10), "Enter setup file name  : VEXBENCH.ARG");
    EXPECT_EQ(screen->cursor_row(), 11);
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
    screen->push_keys("abx\bc");
    screen->push_key(127);
    screen->push_keys("d\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "abd");
    EXPECT_EQ(screen->trimmed_from(11, 35), "abd");
    EXPECT_EQ(screen->cursor_column(), 38);
}

TEST_F(InputLineTest, BackspaceOnAnEmptyLineLeavesThePromptAlone) {
    screen->push_keys(
        "\b\b\x7f"
        "a\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(screen->trimmed_from(11, 10), "Enter setup file name  : a");
}

TEST_F(InputLineTest, BackspaceFollowsTheEchoBackOverAWrappedRow) {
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
    EXPECT_EQ(buffer[80], '#');
    // Only what was taken is echoed: 45 cells on the prompt's row, 34 below.
    EXPECT_EQ(screen->trimmed_from(11, 35), std::string(45, 'n'));
    EXPECT_EQ(screen->trimmed_from(12, 0), std::string(34, 'n'));
}

TEST_F(InputLineTest, AFullLineStillTakesBackspaceAndThenMore) {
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
    for (int end : {key::end_of_input, 4, 26}) {
        screen->push_key(end);
        EXPECT_FALSE(read()) << end;
        EXPECT_STREQ(buffer, "previous") << end;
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
    screen->push_keys(
        "ab\x04\x1a"
        "c\r");
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(InputLineTest, TypingThenErasingEverythingThenEndingStillFails) {
    screen->push_keys("ab\b\b");
    screen->push_key(key::end_of_input);
    EXPECT_FALSE(read());
    EXPECT_STREQ(buffer, "previous");
}

TEST_F(InputLineTest, AnExtendedKeyCutOffByTheEndOfInputEndsTheLine) {
    screen->push_keys("ab");
    screen->push_key(key::extended);
    screen->push_key(key::end_of_input);
    ASSERT_TRUE(read());
    EXPECT_STREQ(buffer, "ab");
}

}  // namespace
