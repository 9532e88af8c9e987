// The tables that turn the terminal library's key codes, and the characters
// that a terminal sends behind ESC for Alt keys, into the PC scan codes that
// the program's readers expect behind a 0.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/console_device.h"
#include "platform/terminal_console.h"

namespace {

TEST(KeyTable, GivesThePcScanCodeOfEveryKnownKey) {
    const struct {
        int curses_key;
        int scan_code;
        const char* name;
    } keys[] = {
        {KEY_UP, 72, "Up"},
        {KEY_DOWN, 80, "Down"},
        {KEY_LEFT, 75, "Left"},
        {KEY_RIGHT, 77, "Right"},
        {KEY_HOME, 71, "Home"},
        {KEY_END, 79, "End"},
        {KEY_PPAGE, 73, "PgUp"},
        {KEY_NPAGE, 81, "PgDn"},
        {KEY_IC, 82, "Ins"},
        {KEY_DC, 83, "Del"},
        {KEY_F(1), 59, "F1"},
        {KEY_F(2), 60, "F2"},
        {KEY_F(3), 61, "F3"},
        {KEY_F(4), 62, "F4"},
        {KEY_F(5), 63, "F5"},
        {KEY_F(6), 64, "F6"},
        {KEY_F(7), 65, "F7"},
        {KEY_F(8), 66, "F8"},
        {KEY_F(9), 67, "F9"},
        {KEY_F(10), 68, "F10"},
        {KEY_A1, 71, "keypad Home"},
        {KEY_A3, 73, "keypad PgUp"},
        {KEY_C1, 79, "keypad End"},
        {KEY_C3, 81, "keypad PgDn"},
        {KEY_FIND, 71, "Find (Home)"},
        {KEY_SELECT, 79, "Select (End)"},
    };
    for (const auto& k : keys) EXPECT_EQ(pc_scan_code(k.curses_key), k.scan_code) << k.name;
}

TEST(KeyTable, AgreesWithTheProgramsKeyNames) {
    EXPECT_EQ(pc_scan_code(KEY_UP), key::up);
    EXPECT_EQ(pc_scan_code(KEY_F(1)), key::f1);
    EXPECT_EQ(pc_scan_code(KEY_F(10)), key::f10);
    EXPECT_EQ(pc_scan_code(KEY_DC), key::del);
}

TEST(KeyTable, OtherKeysHaveNoScanCode) {
    // Return and Backspace are plain codes, not extended keys; a resize or a
    // key the program does not know is no key at all.
    for (int other : {KEY_ENTER, KEY_BACKSPACE, KEY_RESIZE, KEY_MOUSE, KEY_F(11), KEY_F(12),
                      KEY_F(0), KEY_B2, KEY_BTAB, int{'a'}, 27, 13, 0, -1}) {
        EXPECT_EQ(pc_scan_code(other), -1) << other;
    }
}

// The PC numbers each key by its place on the keyboard; Alt with a digit has
// codes of its own, 120 for 1 up to 129 for 0.
TEST(AltKeyTable, GivesThePcScanCodeOfAltWithEveryLetterAndDigit) {
    const struct {
        char key;
        int scan_code;
    } keys[] = {
        {'Q', 16},  {'W', 17},  {'E', 18},  {'R', 19},  {'T', 20},  {'Y', 21},
        {'U', 22},  {'I', 23},  {'O', 24},  {'P', 25},  {'A', 30},  {'S', 31},
        {'D', 32},  {'F', 33},  {'G', 34},  {'H', 35},  {'J', 36},  {'K', 37},
        {'L', 38},  {'Z', 44},  {'X', 45},  {'C', 46},  {'V', 47},  {'B', 48},
        {'N', 49},  {'M', 50},  {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123},
        {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(alt_scan_code(k.key), k.scan_code) << k.key;
        // Shift makes no other key of it.
        if (k.key >= 'A' && k.key <= 'Z') {
            EXPECT_EQ(alt_scan_code(k.key - 'A' + 'a'), k.scan_code) << k.key;
        }
    }
}

TEST(AltKeyTable, OtherCharactersAreNoAltKey) {
    // ESC followed by one of these is ESC and then the character: the
    // punctuation that begins the terminal's own key sequences, the
    // neighbours of the letters and digits, and the blank.
    for (const char other : std::string("[]-=;',./\\`@{:| ")) {
        EXPECT_EQ(alt_scan_code(other), -1) << other;
    }
    // Controls, a second ESC, Latin-1 letters, and key codes whose low byte
    // is a letter.
    for (int other : {0, 9, 13, 27, 127, 0xC4, 0xE9, 0x100 + 'x', 0x100 + 'O', KEY_UP, KEY_F(1),
                      KEY_RESIZE, -1}) {
        EXPECT_EQ(alt_scan_code(other), -1) << other;
    }
}

}  // namespace
