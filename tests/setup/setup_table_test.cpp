/*
 * Checks the table of setup items and the text file that keeps it, from the state at program start
 * through finding, loading and saving. The table, the file name, the saved flag and the record
 * sizes are shared state, so loops over several files call reset_setup before each load. Values
 * have two forms: load_setup normalises the whole table after reading a file, while save_setup
 * writes the texts as they stand. Failures come from injected faults or a directory that does not
 * exist. A failed save shows a message and waits for a key, so those tests first set a hook that
 * notes the message and presses one.
 */
#include "setup/setup_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/text.h"
#include "setup/sizes.h"
#include "support/test_support.h"

namespace {

// In the order of the table: the character at a position is the key of the item with that index.
constexpr const char* setup_keys = "0123456789AB";

struct ItemDefault {
    char key;
    const char* label;
    const char* value;
};

// The labels are written out in full, so that their padding is checked along with their words.
const ItemDefault program_start[setup_item_count] = {
    {'0', "0.  Evaluators name           : ", "Unspecified"},
    {'1', "1.  LAN Description           : ", "Unspecified"},
    {'2', "2.  Comment                   : ", ""},
    {'3', "3.  TIMED File/Record Size    : ", "1MB  512  4K  16K"},
    {'4', "4.  Hard Disk Access File Size: ", "100K"},
    {'5', "5.  Data Base B-Tree Depth    : ", "5"},
    {'6', "6.  Temporary    File         : ", "TMPXXXXX"},
    {'7', "7.  Data Base Index File      : ", "VEXBENCH.IDX"},
    {'8', "8.  Data Base Data  File      : ", "VEXBENCH.DAT"},
    {'9', "9.  Text Result  File         : ", "VEXBENCH.TXT"},
    {'A', "A.  CSV  Result  File         : ", "VEXBENCH.CSV"},
    {'B', "B.  Beep after TIMED Test     : ", "Yes"},
};

// The values of the defaults after normalisation, item by item.
const std::array<std::string, setup_item_count> normalised_defaults = {
    "Unspecified",
    "Unspecified",
    "",
    "1 Mbytes  512  4K  16K",
    "100 Kbytes",
    "5 levels",
    "TMPXXXXX",
    "VEXBENCH.IDX",
    "VEXBENCH.DAT",
    "VEXBENCH.TXT",
    "VEXBENCH.CSV",
    "Yes",
};

// The same values as in program_start, in a form that compares with the whole table at once. They
// differ from the normalised ones in items 3, 4 and 5 only.
const std::array<std::string, setup_item_count> raw_defaults = {
    "Unspecified",       "Unspecified",  "",
    "1MB  512  4K  16K", "100K",         "5",
    "TMPXXXXX",          "VEXBENCH.IDX", "VEXBENCH.DAT",
    "VEXBENCH.TXT",      "VEXBENCH.CSV", "Yes",
};

// Copies the texts, so that a result stays as it was when the table is reset or loaded again, and
// two results compare by content.
std::array<std::string, setup_item_count> table_values() {
    std::array<std::string, setup_item_count> values;
    for (int i = 0; i < setup_item_count; ++i) values[i] = setup_table[i].value;
    return values;
}

std::vector<int32_t> record_list() {
    std::vector<int32_t> sizes;
    // The list ends at its first zero. The bound covers eight sizes and the zero behind them, so a
    // list without its zero is not read past the ninth entry.
    for (int i = 0; i < 9 && setup_values().record_sizes[i] != 0; ++i)
        sizes.push_back(setup_values().record_sizes[i]);
    return sizes;
}

// Puts the text straight into the table, cut to the room of a value. Nothing is normalised, so a
// test that needs that calls normalize_setup or load_setup afterwards.
void set_value(char key, const std::string& text) {
    copy_text(setup_value(key), setup_value_room, text.c_str());
}

// The lines joined with the given line end, each line ended by it.
std::string lines_of(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// The twelve lines of a setup file, from the values given.
std::vector<std::string> twelve_lines(const std::array<std::string, setup_item_count>& values) {
    return std::vector<std::string>(values.begin(), values.end());
}

// What a pause showed at row 22 from column 10 while it waited for its key.
std::string shown_in_pause;
// Stands in for the operator while a save waits. The row has to be read here, since the message is
// gone once the key is taken. Tests clear shown_in_pause beforehand, or a text from an earlier
// pause could pass for this one.
int remember_row_22_and_press_return(MemoryConsole& console) {
    shown_in_pause = console.trimmed_from(22, 10);
    return '\r';
}

}  // namespace

// ---- The table -------------------------------------------------------------

TEST(SetupTableTest, LabelsAreThirtyTwoCharactersAndBeginWithTheirKey) {
    reset_setup();
    for (int i = 0; i < setup_item_count; ++i) {
        SCOPED_TRACE(program_start[i].key);
        // Ends the test on a null label, which strlen below could not take.
        ASSERT_NE(setup_table[i].label, nullptr);
        // The menu counts on this width: it puts labels at column 6 and values at column 38.
        EXPECT_EQ(std::strlen(setup_table[i].label), 32u);
        EXPECT_EQ(setup_table[i].label[0], setup_keys[i]);
        EXPECT_STREQ(setup_table[i].label, program_start[i].label);
    }
}

TEST(SetupTableTest, ProgramStartValuesFileNameAndFlag) {
    reset_setup();
    for (int i = 0; i < setup_item_count; ++i) {
        EXPECT_STREQ(setup_table[i].value, program_start[i].value) << program_start[i].key;
    }
    EXPECT_STREQ(setup_file_name, "VEXBENCH.ARG");
    EXPECT_EQ(setup_saved, 0);
    // The sizes in force agree with the text of item 3 from the start, before anything is
    // normalised: 4K is 4096 and 16K is 16384.
    EXPECT_EQ(record_list(), (std::vector<int32_t>{512, 4096, 16384}));
}

TEST(SetupTableTest, ItemsAreFoundByTheFirstCharacterOfTheirLabel) {
    reset_setup();
    for (int i = 0; i < setup_item_count; ++i) {
        EXPECT_EQ(find_setup_item(setup_keys[i]), &setup_table[i]) << setup_keys[i];
        // Compares addresses, not texts: setup_value gives the table's own storage, so what is
        // written through it changes the item.
        EXPECT_EQ(setup_value(setup_keys[i]), setup_table[i].value) << setup_keys[i];
    }
    // M and S are commands of the menu and not items, and the zero character must not match the
    // end of a label.
    for (char key : {'C', 'M', 'S', 'X', '.', ' ', '\0'}) {
        EXPECT_EQ(find_setup_item(key), nullptr) << static_cast<int>(key);
    }
}

TEST(SetupTableTest, ResetRestoresTheProgramStartState) {
    // Everything that reset_setup restores is first made different, so that a part it left out
    // would show.
    for (int i = 0; i < setup_item_count; ++i) set_value(setup_keys[i], "changed");
    copy_text(setup_file_name, sizeof setup_file_name, "OTHER.ARG");
    setup_saved = 1;
    // The first size is the file's; the eight after it fill the list of record sizes.
    set_value('3', "1MB 1 2 3 4 5 6 7 8");
    normalize_setup();
    // Without a full list the zeros looked for at the end would prove nothing.
    ASSERT_EQ(record_list().size(), 8u);

    reset_setup();

    EXPECT_EQ(table_values(), raw_defaults);
    EXPECT_STREQ(setup_file_name, "VEXBENCH.ARG");
    EXPECT_EQ(setup_saved, 0);
    EXPECT_EQ(record_list(), (std::vector<int32_t>{512, 4096, 16384}));
    // The whole rest of the list is cleared, not just the entry behind the three defaults.
    for (int i = 3; i < 9; ++i) EXPECT_EQ(setup_values().record_sizes[i], 0) << i;
}

// ---- Reading the setup file ------------------------------------------------

class LoadSetupTest : public StationTest {};

TEST_F(LoadSetupTest, MissingFileKeepsTheTableUnnormalisedAndUnsaved) {
    // Set beforehand, so that the 0 below is the work of the load.
    setup_saved = 1;
    load_setup();
    EXPECT_EQ(setup_saved, 0);
    // Normalising is part of a load that found its file: here item 4 is still "100K" and not "100
    // Kbytes".
    EXPECT_EQ(table_values(), raw_defaults);
    EXPECT_EQ(screen->screen_text().find_first_not_of("\n"), std::string::npos) << "no message";
}

TEST_F(LoadSetupTest, FileThatCannotBeOpenedIsSilent) {
    write_file("VEXBENCH.ARG", lines_of({"Someone"}));
    setup_saved = 1;
    FaultPlan plan;
    // The file is there and holds a name, but the first opening of a text file fails. The load
    // must then leave the table as if there were no file.
    plan.kinds = op_text_open;
    plan.fail_at = 1;
    inject_faults(plan);
    load_setup();
    clear_faults();
    EXPECT_EQ(setup_saved, 0);
    EXPECT_EQ(table_values(), raw_defaults);
}

TEST_F(LoadSetupTest, FiveLineFileSetsItemsZeroToFourOnly) {
    write_file("VEXBENCH.ARG", lines_of({"Ann Lee", "Token ring", "night run", "2M 1K 2K", "1M"}));
    load_setup();
    // The seven items without a line keep their values but are normalised with the rest, so the
    // expectation starts from the normalised defaults.
    std::array<std::string, setup_item_count> expected = normalised_defaults;
    expected[0] = "Ann Lee";
    expected[1] = "Token ring";
    expected[2] = "night run";
    expected[3] = "2 Mbytes  1K  2K";
    expected[4] = "1 Mbytes";
    EXPECT_EQ(table_values(), expected);
    EXPECT_EQ(record_list(), (std::vector<int32_t>{1024, 2048}));
    EXPECT_EQ(setup_saved, 1);
}

TEST_F(LoadSetupTest, ShortFileKeepsTheCurrentValuesOfLaterItems) {
    // Values other than the defaults, to tell an item that is kept from one that is reset.
    set_value('9', "mine.txt");
    set_value('2', "kept?");
    write_file("VEXBENCH.ARG", lines_of({"a", "b"}));
    load_setup();
    EXPECT_STREQ(setup_value('0'), "a");
    EXPECT_STREQ(setup_value('1'), "b");
    EXPECT_STREQ(setup_value('2'), "kept?");
    EXPECT_STREQ(setup_value('9'), "MINE.TXT");  // kept, then normalised
}

TEST_F(LoadSetupTest, EmptyFileNormalisesTheTableAndCountsAsSaved) {
    write_file("VEXBENCH.ARG", "");
    load_setup();
    EXPECT_EQ(table_values(), normalised_defaults);
    // A file that opens counts as read even without a line in it; a missing one leaves the flag at
    // 0.
    EXPECT_EQ(setup_saved, 1);
}

TEST_F(LoadSetupTest, EmptyLinesGiveEmptyValuesThatAreThenNormalised) {
    // An empty line is not a missing one: it empties its item, where a file that ends early keeps
    // the old text. Normalising then gives items 3, 4, 5 and B a value again.
    write_file("VEXBENCH.ARG", lines_of(std::vector<std::string>(12, "")));
    load_setup();
    const std::array<std::string, setup_item_count> expected = {
        "", "", "", "1 Mbytes  512  4K  16K", "0 bytes", "2 levels", "", "", "", "", "", "Yes",
    };
    EXPECT_EQ(table_values(), expected);
    EXPECT_EQ(record_list(), (std::vector<int32_t>{512, 4096, 16384}));
}

TEST_F(LoadSetupTest, LongLinesGiveTheirFirstSeventyNineCharacters) {
    struct Case {
        const char* name;
        std::string line;
        std::string value;
    };
    // The character at position n is the last digit of n, so a value that starts or ends at the
    // wrong place shows it.
    const std::string digits100 = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
        return text;
    }();
    // The lengths lie on both sides of the 79 characters a value holds, and 300 is well past them.
    // What is over must be skipped up to the line end, or it would turn up as the next item.
    const Case cases[] = {
        {"100 characters", digits100, digits100.substr(0, 79)},
        {"79 characters", digits100.substr(0, 79), digits100.substr(0, 79)},
        {"80 characters", digits100.substr(0, 80), digits100.substr(0, 79)},
        {"78 characters", digits100.substr(0, 78), digits100.substr(0, 78)},
        {"300 characters", digits100 + digits100 + digits100, digits100.substr(0, 79)},
    };
    for (const Case& c : cases) {
        // With CR LF the carriage return is one more character behind the text, so a line of 79
        // reaches the limit in a different way than with a bare line feed.
        for (const std::string end : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " LF" : " CR LF"));
            reset_setup();
            write_file("VEXBENCH.ARG", lines_of({c.line, "next item", "third"}, end));
            load_setup();
            EXPECT_EQ(setup_value('0'), c.value);
            EXPECT_STREQ(setup_value('1'), "next item");
            EXPECT_STREQ(setup_value('2'), "third");
            EXPECT_STREQ(setup_value('3'), "1 Mbytes  512  4K  16K");
        }
    }
}

TEST_F(LoadSetupTest, LongLastLineWithoutALineEnd) {
    // The 41 characters over must not become item 2, though no line end marks where they stop.
    write_file("VEXBENCH.ARG", "first\r\n" + std::string(120, 'x'));
    load_setup();
    EXPECT_STREQ(setup_value('0'), "first");
    EXPECT_EQ(setup_value('1'), std::string(79, 'x'));
    EXPECT_STREQ(setup_value('2'), "");
    EXPECT_EQ(setup_saved, 1);
}

TEST_F(LoadSetupTest, CrLfAndBareLineFeedsReadTheSame) {
    const std::vector<std::string> lines = {"Eve",   "Ethernet 10", "",         "4M 1K",
                                            "2M",    "3",           "tmpxxxxx", "a.idx",
                                            "a.dat", "r.txt",       "r.csv",    "no"};
    write_file("VEXBENCH.ARG", lines_of(lines, "\r\n"));
    load_setup();
    // Kept as copies, because the table is reset and loaded again before they are compared.
    const auto from_crlf = table_values();
    const auto sizes_crlf = record_list();

    reset_setup();
    write_file("VEXBENCH.ARG", lines_of(lines, "\n"));
    load_setup();
    EXPECT_EQ(table_values(), from_crlf);
    EXPECT_EQ(record_list(), sizes_crlf);
    // Two loads that went wrong in the same way would still agree, so some values are checked by
    // themselves.
    EXPECT_EQ(from_crlf[1], "Ethernet 10");
    EXPECT_EQ(from_crlf[3], "4 Mbytes  1K");
    EXPECT_EQ(from_crlf[11], "No");
}

TEST_F(LoadSetupTest, LinesAfterTheTwelfthAreIgnoredAndLostAtTheNextSave) {
    // Normalised values come back from a load unchanged, so the file saved below can be compared
    // with these same lines.
    std::vector<std::string> lines = twelve_lines(normalised_defaults);
    lines[0] = "Zoe";
    lines.push_back("thirteenth");
    lines.push_back("fourteenth");
    write_file("VEXBENCH.ARG", lines_of(lines));
    load_setup();
    EXPECT_STREQ(setup_value('0'), "Zoe");
    EXPECT_STREQ(setup_value('B'), "Yes");

    ASSERT_EQ(save_setup().result, 0);
    lines.resize(12);
    EXPECT_EQ(read_file("VEXBENCH.ARG"), lines_of(lines));
}

TEST_F(LoadSetupTest, CtrlZEndsTheData) {
    // The text is split behind \x1a because the "af" of "after" would otherwise count as more
    // hexadecimal digits.
    write_file("VEXBENCH.ARG",
               "Kim\r\nFDDI\r\n\x1a"
               "after\r\nmore\r\n");
    load_setup();
    EXPECT_STREQ(setup_value('0'), "Kim");
    EXPECT_STREQ(setup_value('1'), "FDDI");
    EXPECT_STREQ(setup_value('2'), "");
    EXPECT_STREQ(setup_value('3'), "1 Mbytes  512  4K  16K");
}

TEST_F(LoadSetupTest, ALoneCarriageReturnEndsTheValue) {
    write_file("VEXBENCH.ARG", "left\rright\r\nsecond\r\n");
    // The rest of the line, "right", is dropped and does not become an item of its own.
    load_setup();
    EXPECT_STREQ(setup_value('0'), "left");
    EXPECT_STREQ(setup_value('1'), "second");
}

// A NUL byte ends the value as it would end any C text; the rest of its line
// is skipped and the next item still comes from the next line.
TEST_F(LoadSetupTest, NulBytesEndTheValueAndKeepTheLinesInStep) {
    struct Case {
        const char* name;
        std::string line;
        std::string value;
    };
    // Texts with a NUL inside are given with their length or built from parts, since a plain
    // literal would end at the NUL. In the case at the 80th character the value is already full
    // when the NUL comes.
    const Case cases[] = {
        {"inside a short line", std::string("ab\0cd", 5), "ab"},
        {"at the start", std::string("\0cd", 3), ""},
        {"inside a long line", std::string(10, 'a') + std::string(1, '\0') + std::string(100, 'b'),
         std::string(10, 'a')},
        {"just before the line end", std::string(78, 'c') + std::string(1, '\0'),
         std::string(78, 'c')},
        {"at the 80th character", std::string(79, 'd') + std::string(1, '\0') + "tail",
         std::string(79, 'd')},
        {"only NULs", std::string(90, '\0'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_setup();
        write_file("VEXBENCH.ARG", c.line + "\r\nnext\r\nthird\r\n");
        load_setup();
        EXPECT_EQ(setup_value('0'), c.value);
        EXPECT_STREQ(setup_value('1'), "next");
        EXPECT_STREQ(setup_value('2'), "third");
    }
}

TEST_F(LoadSetupTest, ReadsTheFileNamedBySetupFileName) {
    // Both files exist, so a load that took the default name would find a value, and the wrong
    // one.
    write_file("VEXBENCH.ARG", lines_of({"default file"}));
    write_file("OTHER.ARG", lines_of({"other file"}));
    copy_text(setup_file_name, sizeof setup_file_name, "OTHER.ARG");
    load_setup();
    EXPECT_STREQ(setup_value('0'), "other file");
}

// ---- Writing the setup file ------------------------------------------------

class SaveSetupTest : public StationTest {
  protected:
    // The tests here hang their own hooks on the console; the hook is taken off before the base
    // fixture is destroyed.
    ~SaveSetupTest() override { screen->on_empty = nullptr; }
};

TEST_F(SaveSetupTest, RawDefaultsAreWrittenAsTheyAreAndNormalisedOnReading) {
    ASSERT_EQ(save_setup().result, 0);
    EXPECT_EQ(setup_saved, 1);
    // The save writes "100K" as it stands; the spelling changes only when the file is read back.
    EXPECT_EQ(read_file("VEXBENCH.ARG"), lines_of(twelve_lines(raw_defaults)));

    reset_setup();
    load_setup();
    EXPECT_EQ(table_values(), normalised_defaults);
    EXPECT_EQ(setup_saved, 1);
}

TEST_F(SaveSetupTest, NormalisedDefaultsByteForByte) {
    normalize_setup();
    ASSERT_EQ(save_setup().result, 0);
    // Fixes the file's form: one line for each item in table order, each ended by CR LF, with an
    // empty line for the empty comment.
    EXPECT_EQ(read_file("VEXBENCH.ARG"),
              "Unspecified\r\n"
              "Unspecified\r\n"
              "\r\n"
              "1 Mbytes  512  4K  16K\r\n"
              "100 Kbytes\r\n"
              "5 levels\r\n"
              "TMPXXXXX\r\n"
              "VEXBENCH.IDX\r\n"
              "VEXBENCH.DAT\r\n"
              "VEXBENCH.TXT\r\n"
              "VEXBENCH.CSV\r\n"
              "Yes\r\n");
}

TEST_F(SaveSetupTest, SeventyNineCharacterValuesRoundTrip) {
    std::array<std::string, setup_item_count> values;
    for (int i = 0; i < setup_item_count; ++i) {
        // A letter of its own for each item, so that a line that lands in the wrong item shows.
        values[i] = std::string(79, static_cast<char>('a' + i));
    }
    // 39 + 1 + 39 = 79 characters, full of per cent signs that would be changed if the value were
    // used as a format.
    values[0] = std::string(39, '%') + "d" + std::string(39, 's');  // written literally
    for (int i = 0; i < setup_item_count; ++i) set_value(setup_keys[i], values[i]);
    ASSERT_EQ(save_setup().result, 0);
    EXPECT_EQ(read_file("VEXBENCH.ARG"), lines_of(twelve_lines(values)));

    reset_setup();
    load_setup();
    EXPECT_EQ(setup_value('0'), values[0]);
    EXPECT_EQ(setup_value('1'), values[1]);
    EXPECT_EQ(setup_value('2'), values[2]);
    // The later items come from their own lines (then normalised).
    EXPECT_STREQ(setup_value('6'), std::string(79, 'G').c_str());
    // Item A was given the letter k, the eleventh from a, and file names are put in capitals. Item
    // B has only the letter l, which is not a no and so reads as Yes.
    EXPECT_STREQ(setup_value('A'), std::string(79, 'K').c_str());
    EXPECT_STREQ(setup_value('B'), "Yes");
}

TEST_F(SaveSetupTest, ReplacesALongerExistingFile) {
    // Longer than the twelve lines, so that a tail of the old content would show behind them.
    write_file("VEXBENCH.ARG", std::string(5000, 'z'));
    ASSERT_EQ(save_setup().result, 0);
    EXPECT_EQ(read_file("VEXBENCH.ARG"), lines_of(twelve_lines(raw_defaults)));
}

TEST_F(SaveSetupTest, WritesTheFileNamedBySetupFileName) {
    copy_text(setup_file_name, sizeof setup_file_name, "MINE.ARG");
    ASSERT_EQ(save_setup().result, 0);
    EXPECT_TRUE(exists("MINE.ARG"));
    EXPECT_FALSE(exists("VEXBENCH.ARG"));
}

TEST_F(SaveSetupTest, OpenFailureShowsTheNameWaitsAndKeepsTheFlag) {
    copy_text(setup_file_name, sizeof setup_file_name, "no-such-dir/VEXBENCH.ARG");
    // With both values, because the failure must leave the flag as it was, which is not the same
    // as clearing it.
    for (int16_t flag : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(flag);
        setup_saved = flag;
        shown_in_pause.clear();
        // The save waits for a key after its message, and no key is queued.
        screen->on_empty = remember_row_22_and_press_return;
        EXPECT_EQ(save_setup().result, 1);
        EXPECT_EQ(setup_saved, flag);
        EXPECT_EQ(shown_in_pause, "Cannot open: no-such-dir/VEXBENCH.ARG");
        EXPECT_EQ(screen->trimmed_from(22, 10), "") << "the message goes after the key";
        EXPECT_EQ(table_values(), raw_defaults);
    }
}

TEST_F(SaveSetupTest, MessageStartsAtColumnTenOfRowTwentyTwo) {
    copy_text(setup_file_name, sizeof setup_file_name, "no-such-dir/X.ARG");
    // Reads the whole row, margin included, and answers with x to show that the wait does not
    // insist on Return. The + 0 makes the result an int, as a key is.
    screen->on_empty = [](MemoryConsole& console) {
        shown_in_pause = console.row_text(22);
        return 'x' + 0;
    };
    shown_in_pause.clear();
    EXPECT_EQ(save_setup().result, 1);
    // 10 blanks and the 13 characters of "Cannot open: " make 23.
    EXPECT_EQ(shown_in_pause.substr(0, 23), std::string(10, ' ') + "Cannot open: ");
    EXPECT_EQ(screen->keys_left(), 0u);
}

// A file that could not be written completely does not hold the values, so
// they must not count as saved (or the exit would not offer to save them);
// the setup file saved before stays whole, and nothing is left beside it.
TEST_F(SaveSetupTest, WriteOrCloseFailureIsReportedAndKeepsTheFlag) {
    write_file("VEXBENCH.ARG", "saved before\r\n");
    struct Case {
        const char* name;
        unsigned kinds;
        long fail_at;
    };
    // Each line counts as one write, so the twelfth is the last. In the third case all lines are
    // written and only the close fails, which must count as a failure just the same.
    const Case cases[] = {
        {"first line", op_text_write, 1},
        {"last line", op_text_write, 12},
        {"close", op_close, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup_saved = 0;
        FaultPlan plan;
        plan.kinds = c.kinds;
        plan.fail_at = c.fail_at;
        inject_faults(plan);
        shown_in_pause.clear();
        screen->on_empty = remember_row_22_and_press_return;
        EXPECT_EQ(save_setup().result, 1);
        // Shows that the fault was really met; otherwise the case would not have tried the step it
        // is named for.
        EXPECT_EQ(injected_failures(), 1);
        // Taken away before the file and the directory are looked at, so that the checks
        // themselves run without faults.
        clear_faults();
        EXPECT_EQ(setup_saved, 0);
        EXPECT_EQ(shown_in_pause, "Cannot write: VEXBENCH.ARG");
        EXPECT_EQ(read_file("VEXBENCH.ARG"), "saved before\r\n");
        EXPECT_EQ(directory_entries(), std::vector<std::string>{"VEXBENCH.ARG"});
    }
    // Without a fault the same save succeeds.
    screen->on_empty = nullptr;
    // No hook is set here: a save that succeeds does not stop for a key.
    EXPECT_EQ(save_setup().result, 0);
    EXPECT_EQ(setup_saved, 1);
}
