// The setup menu as an operator uses it: the screen, editing every item by
// its key, the normalisation after each edit, saving, and the way back.
#include "setup/setup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"

namespace {

// In the order of the table's rows: a key's position here is its item's index in setup_table and,
// counted from row 5, its row on the screen.
const char* const menu_keys = "0123456789AB";

// The key must be one of menu_keys, letters in upper case, since the search tells 'a' from 'A'.
// 'A' is at position 10, so its item stands on row 15.
int item_index(char key) {
    const std::string keys = menu_keys;
    return static_cast<int>(keys.find(key));
}

// The screens seen each time the scripted keys ran out; each time the next
// batch of keys is handed over.
struct Checkpoints {
    // Static because next is handed nothing but the console. They outlive a test, so the fixture
    // empties them before each one.
    static std::vector<std::string> screens;
    static std::vector<std::string> batches;

    // Called when the menu wants a key and none is queued. The screen is kept first, as it stands
    // while the menu waits; then the next batch's first character answers the wait and the others
    // are queued. "128k\r" returns '1' and queues "28k\r".
    static int next(MemoryConsole& console) {
        screens.push_back(console.screen_text());
        if (batches.empty()) {
            ADD_FAILURE() << "the menu wanted a key beyond the script:\n" << console.screen_text();
            // M is the menu's way out, so a script that stops short at the menu ends in a failure
            // instead of waiting on.
            return 'M';
        }
        const std::string batch = batches.front();
        batches.erase(batches.begin());
        // A batch needs at least one character: substr(1) throws on an empty string.
        console.push_keys(batch.substr(1));
        // Through unsigned char, so that a character above 127 does not become a negative key.
        return static_cast<unsigned char>(batch[0]);
    }
};
std::vector<std::string> Checkpoints::screens;
std::vector<std::string> Checkpoints::batches;

// Cuts the text at its line feeds, so that an index into the result is a screen row. What follows
// the last line feed is a row too, even when empty: "a\n" gives "a" and "".
std::vector<std::string> rows_of(const std::string& screen_text) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (start <= screen_text.size()) {
        const size_t end = screen_text.find('\n', start);
        if (end == std::string::npos) {
            rows.push_back(screen_text.substr(start));
            break;
        }
        rows.push_back(screen_text.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

class SetupMenuTest : public StationTest {
  protected:
    SetupMenuTest() {
        Checkpoints::screens.clear();
        Checkpoints::batches.clear();
        // Tests that queue all their keys ahead never get here; for them a call means that the
        // menu wanted more keys than the test foresaw.
        screen->on_empty = &Checkpoints::next;
    }

    // Runs the menu on the keys; they must end it with M. The last menu
    // screen stays on the memory console.
    void run(const std::string& keys) {
        screen->push_keys(keys);
        setup_menu();
        // Keys left over would mean that the menu ended before the script did, at an M meant as
        // text for example.
        EXPECT_EQ(screen->keys_left(), 0u);
    }

    // Items start on row 5, and values at column 38: 6 columns of margin and the label's 32.
    std::string value_shown(char key) { return screen->trimmed_from(5 + item_index(key), 38); }
    std::string row3() { return screen->trimmed_from(3, 10); }
};

TEST_F(SetupMenuTest, ScreenShowsEveryItemWithItsLabelAndValue) {
    // M alone makes no edit, so the values checked below are still those of the program's start.
    run("M");
    EXPECT_EQ(screen->trimmed_from(1, 10), "====  QUORVEX Labs LAN Setup Menu  ====");
    EXPECT_EQ(row3(), "This setup has NOT been saved in VEXBENCH.ARG.");
    for (int i = 0; i < setup_item_count; ++i) {
        SCOPED_TRACE(setup_table[i].label);
        EXPECT_EQ(screen->text_at(5 + i, 0, 6), "      ");
        EXPECT_EQ(screen->text_at(5 + i, 6, 32), setup_table[i].label);
        EXPECT_EQ(screen->trimmed_from(5 + i, 38), setup_table[i].value);
    }
    // The defaults are shown as they are, before any normalisation.
    EXPECT_EQ(value_shown('3'), "1MB  512  4K  16K");
    EXPECT_EQ(value_shown('4'), "100K");
    EXPECT_EQ(value_shown('5'), "5");
    // The twelve items fill rows 5 to 16; this is the empty row between them and the commands.
    EXPECT_EQ(screen->row_text(17), std::string(80, ' '));
    EXPECT_EQ(screen->trimmed_from(18, 0), "      S   Save parameters on disk");
    EXPECT_EQ(screen->trimmed_from(19, 0), "      M   Main menu");
    EXPECT_EQ(screen->trimmed_from(21, 0), "          Please select an item:");
    EXPECT_EQ(screen->grid().row(), 21);
    // The prompt takes columns 0 to 31, so the cursor waits one blank behind it.
    EXPECT_EQ(screen->grid().column(), 33);
    EXPECT_EQ(setup_saved, 0);
}

TEST_F(SetupMenuTest, SavedStateAndFileNameAreShownOnRowThree) {
    setup_saved = 1;
    // The %d must come out as typed: a name used as part of a format would change here.
    copy_text(setup_file_name, sizeof setup_file_name, "SITE%d.ARG");
    run("M");
    EXPECT_EQ(row3(), "This setup has been saved in SITE%d.ARG.");
}

TEST_F(SetupMenuTest, EveryItemIsEditedByItsKeyAndNormalised) {
    // The first character picks the item and the rest is its new line: "59\r" picks item 5 and
    // types 9, which comes out as 7 levels.
    const struct {
        const char* keys;  // the key pressed, then the line typed
        char item;
        const char* shown;
    } edits[] = {
        {"0Jane Doe\r", '0', "Jane Doe"},
        {"1token ring 16\r", '1', "token ring 16"},
        {"250% load, %d %s\r", '2', "50% load, %d %s"},
        {"32m 1k 8k\r", '3', "2 Mbytes  1K  8K"},
        {"4100k\r", '4', "100 Kbytes"},
        {"59\r", '5', "7 levels"},
        {"6tmp01\r", '6', "TMP01"},
        {"7data.idx\r", '7', "DATA.IDX"},
        {"8data.dat\r", '8', "DATA.DAT"},
        {"9res.txt\r", '9', "RES.TXT"},
        {"ares.csv\r", 'A', "RES.CSV"},
        {"Ares2.csv\r", 'A', "RES2.CSV"},
        {"bno\r", 'B', "No"},
        {"B x\r", 'B', "Yes"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.keys);
        // Each edit starts from the defaults and from a table marked saved, so that the flag's
        // fall to 0 below is the work of this edit.
        reset_setup();
        setup_saved = 1;
        run(std::string(edit.keys) + "M");
        EXPECT_EQ(setup_value(edit.item), std::string(edit.shown));
        EXPECT_EQ(value_shown(edit.item), edit.shown);
        EXPECT_EQ(setup_saved, 0);
        EXPECT_EQ(row3(), "This setup has NOT been saved in VEXBENCH.ARG.");
    }
}

TEST_F(SetupMenuTest, EditScreenAsksOnRow21AndTypesBehindTheLabelOnRow23) {
    // The first wait comes on the edit screen and gets the line; the second comes back at the menu
    // and gets M. That makes the two screens counted below.
    Checkpoints::batches = {"128k\r", "M"};
    run("4");  // the line comes once the screen waiting for it is captured
    ASSERT_EQ(Checkpoints::screens.size(), 2u);
    // The prompt covers the menu's prompt; the label stands on row 23 at
    // column 6, and the typed text will follow it from column 38.
    const std::vector<std::string> rows = rows_of(Checkpoints::screens[0]);
    // An assertion that ends the test, because rows 21 and 23 are indexed next.
    ASSERT_GT(rows.size(), 23u);
    EXPECT_EQ(rows[21], "          Enter a new value and then press Return.");
    EXPECT_EQ(rows[23], "      4.  Hard Disk Access File Size:");
    EXPECT_EQ(value_shown('4'), "128 Kbytes");
}

TEST_F(SetupMenuTest, RecordSizesFollowTheEditOfItemThree) {
    // 64k is the file size and the rest are record sizes: 20k is cut to 16K, 0 and -5 are dropped,
    // and 100 moves up to third place. A zero ends the list.
    run("3 64k 1k 20k 0 -5 100\rM");
    EXPECT_EQ(value_shown('3'), "64 Kbytes  1K  16K  100");
    EXPECT_EQ(setup_values().record_sizes[0], 1024);
    EXPECT_EQ(setup_values().record_sizes[1], 16384);
    EXPECT_EQ(setup_values().record_sizes[2], 100);
    EXPECT_EQ(setup_values().record_sizes[3], 0);
}

TEST_F(SetupMenuTest, ReturnAtOnceEmptiesTheValueThenNormalises) {
    // What an empty text becomes depends on the item: names and descriptions stay empty, the disk
    // size is 0 bytes, the depth goes to its least value of 2, the beep to Yes and item 3 to its
    // default sizes.
    const struct {
        char key;
        const char* shown;
    } cases[] = {
        {'0', ""},        {'1', ""},         {'2', ""}, {'3', "1 Mbytes  512  4K  16K"},
        {'4', "0 bytes"}, {'5', "2 levels"}, {'6', ""}, {'7', ""},
        {'8', ""},        {'9', ""},         {'A', ""}, {'B', "Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.key));
        reset_setup();
        // With the defaults still in force, the sizes checked for item 3 would be right even if
        // the empty line had changed nothing.
        copy_text(setup_value('3'), setup_value_room, "2M 1K");
        normalize_setup();  // record sizes other than the defaults
        run(std::string(1, c.key) + "\rM");
        EXPECT_EQ(setup_value(c.key), std::string(c.shown));
        EXPECT_EQ(value_shown(c.key), c.shown);
        EXPECT_EQ(setup_saved, 0);
        if (c.key == '3') {
            EXPECT_EQ(setup_values().record_sizes[0], 512);
            EXPECT_EQ(setup_values().record_sizes[1], 4096);
            EXPECT_EQ(setup_values().record_sizes[2], 16384);
            EXPECT_EQ(setup_values().record_sizes[3], 0);
        }
    }
}

TEST_F(SetupMenuTest, AnyEditNormalisesTheWholeTable) {
    // Only item 0 is typed; the others change from the short spellings of the start, such as
    // "100K" to "100 Kbytes".
    run("0Jane\rM");
    EXPECT_EQ(value_shown('0'), "Jane");
    EXPECT_EQ(value_shown('3'), "1 Mbytes  512  4K  16K");
    EXPECT_EQ(value_shown('4'), "100 Kbytes");
    EXPECT_EQ(value_shown('5'), "5 levels");
    EXPECT_EQ(value_shown('B'), "Yes");
}

TEST_F(SetupMenuTest, TypingTheSameValueStillCountsAsAnEdit) {
    setup_saved = 1;
    run("0Unspecified\rM");
    EXPECT_EQ(value_shown('0'), "Unspecified");
    EXPECT_EQ(setup_saved, 0);
}

TEST_F(SetupMenuTest, SaveWritesTheFileAndClearsTheNotOnRowThree) {
    // The screen is kept after both edits and before the save. S then answers that wait, and M is
    // queued behind it.
    Checkpoints::batches = {"SM"};
    run("4100k\r6tmp01\r");
    ASSERT_EQ(Checkpoints::screens.size(), 1u);
    EXPECT_NE(Checkpoints::screens[0].find("This setup has NOT been saved in VEXBENCH.ARG."),
              std::string::npos);
    EXPECT_EQ(row3(), "This setup has been saved in VEXBENCH.ARG.");
    EXPECT_EQ(setup_saved, 1);
    // The edits have normalised the table, so the file gets "100 Kbytes" and TMP01 rather than
    // what was typed.
    EXPECT_EQ(read_file("VEXBENCH.ARG"),
              "Unspecified\r\nUnspecified\r\n\r\n1 Mbytes  512  4K  16K\r\n100 Kbytes\r\n"
              "5 levels\r\nTMP01\r\nVEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\n"
              "VEXBENCH.CSV\r\nYes\r\n");
}

TEST_F(SetupMenuTest, SaveFailureShowsItsMessageAndKeepsTheNot) {
    // The directory does not exist, so the file can't be created.
    copy_text(setup_file_name, sizeof setup_file_name, "missing/VEXBENCH.ARG");
    // The save waits for a key while its message stands, which is when the screen is kept; the
    // blank ends that wait.
    Checkpoints::batches = {" M"};  // the key for the failure message, then M
    run("1lab\rS");
    ASSERT_EQ(Checkpoints::screens.size(), 1u);
    EXPECT_NE(Checkpoints::screens[0].find("          Cannot open: missing/VEXBENCH.ARG"),
              std::string::npos)
        << Checkpoints::screens[0];
    EXPECT_EQ(row3(), "This setup has NOT been saved in missing/VEXBENCH.ARG.");
    EXPECT_EQ(setup_saved, 0);
    EXPECT_EQ(value_shown('1'), "lab");
    // The failed save has left no file behind.
    EXPECT_TRUE(directory_entries().empty());
}

TEST_F(SetupMenuTest, MReturnsWithTheEditedValuesInEffect) {
    run("4 2M\r3 64k 1k\r1Ethernet\rM");
    // The table holds the normalised text, and it must still read as the size typed: 2 x 1048576
    // bytes.
    EXPECT_EQ(parse_size(setup_value('4')), 2097152);
    EXPECT_STREQ(setup_value('3'), "64 Kbytes  1K");
    EXPECT_EQ(setup_values().record_sizes[0], 1024);
    EXPECT_EQ(setup_values().record_sizes[1], 0);
    EXPECT_STREQ(setup_value('1'), "Ethernet");
    EXPECT_EQ(setup_saved, 0);
    // Leaving with M writes nothing; saving is the work of S alone.
    EXPECT_FALSE(exists("VEXBENCH.ARG"));
}

TEST_F(SetupMenuTest, OtherKeysAreIgnored) {
    setup_saved = 1;
    screen->push_keys("xZ!\x1b\r ");
    screen->push_extended(key::f1);
    screen->push_extended(key::up);
    run("m");
    EXPECT_EQ(setup_saved, 1);
    // Still the spelling of the start: an edit, even one that changed nothing, would have made it
    // "1 Mbytes".
    EXPECT_STREQ(setup_value('3'), "1MB  512  4K  16K");
    EXPECT_FALSE(exists("VEXBENCH.ARG"));
}

TEST_F(SetupMenuTest, LineEditorTakesNoMoreThanAValueHolds) {
    // Typed past the room: the extra 9s must not reach the menu, where 9
    // would start an edit of item 9.
    run("0" + std::string(100, '9') + "\rM");
    // Of the 100 nines typed 79 are kept, and run has checked that the other 21 were taken from
    // the queue too.
    EXPECT_EQ(std::string(setup_value('0')), std::string(79, '9'));
    EXPECT_STREQ(setup_value('9'), "VEXBENCH.TXT");
}

TEST_F(SetupMenuTest, ALongValueIsShownUpToTheRightEdgeAndLeavesTheNextItemAlone) {
    // 40 + 25 + 14 = 79 characters, the most a value holds. From column 38 an 80 column row has
    // room for 42 of them, the As with B and C.
    const std::string value =
        std::string(40, 'A') + "BCDEFGHIJKLMNOPQRSTUVWXYZ" + std::string(14, 'z');
    run("0" + value + "\rM");
    EXPECT_EQ(setup_value('0'), value);
    EXPECT_EQ(screen->text_at(5, 38, 42), value.substr(0, 42));
    // Text running on past the right edge would land here, at the start of the next row.
    EXPECT_EQ(screen->row_text(6).substr(0, 38), std::string("      ") + setup_table[1].label);
}

TEST_F(SetupMenuTest, EndOfInputBeforeAnyCharacterKeepsTheValueAndIsStillAnEdit) {
    // The line editor leaves the value alone; the edit then normalises the
    // table and marks it unsaved, as every edit does.
    const int ends[] = {key::end_of_input, 4 /* Ctrl-D */, 26 /* Ctrl-Z */};
    for (const int end : ends) {
        SCOPED_TRACE(end);
        reset_setup();
        setup_saved = 1;
        screen->push_key('0');
        screen->push_key(end);
        run("M");
        // Unlike Return at once, which empties the value.
        EXPECT_STREQ(setup_value('0'), "Unspecified");
        EXPECT_STREQ(setup_value('3'), "1 Mbytes  512  4K  16K");
        EXPECT_EQ(setup_saved, 0);
    }
}

TEST(SetupMenuScreen, ReturnsTheChosenKeyInUpperCase) {
    ScopedTempDir dir;
    ScopedMemoryConsole screen;
    reset_setup();
    // The last case has two keys that choose nothing, passed over within the one call. Its text is
    // split because "\x1b0" would be read as a single hexadecimal escape.
    const struct {
        const char* keys;
        char chosen;
    } cases[] = {{"a", 'A'},
                 {"b", 'B'},
                 {"s", 'S'},
                 {"m", 'M'},
                 {"7", '7'},
                 {"q\x1b"
                  "0",
                  '0'}};
    for (const auto& c : cases) {
        screen->push_keys(c.keys);
        EXPECT_EQ(setup_menu_screen(), c.chosen) << c.keys;
        EXPECT_EQ(screen->keys_left(), 0u);
    }
}

}  // namespace
