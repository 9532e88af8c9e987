/*
 * Plays whole sessions of the program on a memory console and checks the screens, the files
 * written and the exit status. run() takes a script with one string of keys per wait; at a wait,
 * next_keys records the screen, lets the test act, and hands over the next string. Tests then
 * index screens by the number of the wait, from 0, and find the end state in final_screen. The
 * setup outlives a single run_program call, so tests that start the program afresh call
 * reset_setup in between. A few tests call main_menu or normalize_setup directly, without a
 * script.
 */
#include "shell/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"

namespace {

const char* const title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
// Twelve lines in item order, the third one empty. The sizes and the depth stand as 1MB, 100K and
// 5, not in their normalised forms.
const char* const raw_defaults_file =
    "Unspecified\r\nUnspecified\r\n\r\n1MB  512  4K  16K\r\n100K\r\n5\r\nTMPXXXXX\r\n"
    "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n";

// An extended key arrives as two characters, a zero and then the scan code. The zero is built with
// a count because a string made from a C literal would end at it.
std::string extended(int scan_code) {
    return std::string(1, '\0') + static_cast<char>(scan_code);
}
const std::string ctrl_d(1, '\x04');

// What the screen showed while the program waited for a key.
struct Snapshot {
    std::vector<std::string> rows;  // 80 characters each
    int cursor_row = 0, cursor_column = 0;

    // The row from the column on, trailing blanks removed.
    std::string from(int row, int column) const {
        std::string text = rows[row].substr(static_cast<size_t>(column));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    bool blank(int row) const { return from(row, 0).empty(); }
    std::string dump() const {
        std::string text;
        for (size_t r = 0; r < rows.size(); ++r) text += std::to_string(r) + "|" + rows[r] + "\n";
        return text;
    }
};

// Copies the rows, so a recorded screen stays as it was while the program draws on.
Snapshot snapshot(const MemoryConsole& console) {
    Snapshot shot;
    for (int r = 0; r < screen_rows; ++r) shot.rows.push_back(console.row_text(r));
    shot.cursor_row = console.cursor_row();
    shot.cursor_column = console.cursor_column();
    return shot;
}

// Runs the program on the memory console as an operator would use it: every
// time the program waits for a key and none is left, the screen is recorded
// and the keys of the next step are typed. A wait beyond the last step fails
// the test, and the program is steered out by X and Return.
class DriverTest : public StationTest {
  protected:
    // Done in the destructor so that the override is also cleared when an ASSERT leaves a test
    // early; otherwise the next test would run under a foreign system version.
    ~DriverTest() override { set_system_version_override(nullptr); }

    int run(int argument_count, std::vector<std::string> steps,
            std::function<void(size_t)> at_wait = nullptr) {
        // Everything the last run left is cleared first, so that one test can call run() several
        // times and count its waits from 0 again.
        steps_ = std::move(steps);
        at_wait_ = std::move(at_wait);
        next_step_ = 0;
        overrun_ = 0;
        screens.clear();
        // next_keys is static and has no object of its own; it reaches the script through this
        // pointer, which must be set before the program starts.
        current_ = this;
        screen->on_empty = &DriverTest::next_keys;
        const int status = run_program(argument_count);
        current_ = nullptr;
        final_screen = snapshot(*screen);
        // Catches a program that ends too early; a program that waits too often is caught in
        // next_keys.
        EXPECT_EQ(next_step_, steps_.size()) << "the program ended before the script did";
        return status;
    }

    std::vector<Snapshot> screens;  // one per wait
    Snapshot final_screen;

  private:
    static int next_keys(MemoryConsole& console) {
        DriverTest& test = *current_;
        if (test.next_step_ == test.steps_.size()) {
            // Reported once, at the first surplus wait, with the screen that caused it.
            if (test.overrun_ == 0) {
                ADD_FAILURE() << "the program waited after the last step:\n"
                              << snapshot(console).dump();
            }
            // A program that does not react to the way out would loop for ever, so the 41st
            // surplus wait ends the test process.
            if (++test.overrun_ > 40) std::abort();
            // The first surplus wait gets X and the next one Return, in turn: X leaves the menus,
            // and Return ends a prompt that reads a line.
            return test.overrun_ % 2 != 0 ? 'X' : '\r';
        }
        const size_t wait = test.screens.size();
        test.screens.push_back(snapshot(console));
        // Runs after the screen is recorded and before the keys are handed over. A file changed
        // here is not reflected in the screen of this wait, but is in place for whatever the keys
        // set off.
        if (test.at_wait_) test.at_wait_(wait);
        const std::string& keys = test.steps_[test.next_step_++];
        if (keys.empty()) {
            ADD_FAILURE() << "a step without keys";
            return '\r';
        }
        // The first character is the return value, so the queue starts with the second. The cast
        // keeps characters above 127 from becoming negative.
        for (size_t i = 1; i < keys.size(); ++i)
            console.push_key(static_cast<unsigned char>(keys[i]));
        return static_cast<unsigned char>(keys[0]);
    }

    static DriverTest* current_;
    std::vector<std::string> steps_;
    std::function<void(size_t)> at_wait_;
    size_t next_step_ = 0;
    int overrun_ = 0;
};

DriverTest* DriverTest::current_ = nullptr;

struct ExpectedText {
    // Pointers in text are not owned, so the strings behind them must last until the comparison is
    // done.
    int row, column;
    const char* text;
};

// Every text of a screen at its place, and every other row blank.
void expect_screen(const Snapshot& shot, const std::vector<ExpectedText>& texts) {
    std::vector<bool> used(screen_rows, false);
    for (const ExpectedText& expected : texts) {
        used[expected.row] = true;
        // The part left of the text must be blank, and from() below takes the row to its end. A
        // row can therefore have one entry in the list, which covers everything on it.
        EXPECT_EQ(shot.rows[expected.row].substr(0, expected.column),
                  std::string(expected.column, ' '))
            << "row " << expected.row << "\n"
            << shot.dump();
        EXPECT_EQ(shot.from(expected.row, expected.column), expected.text)
            << "row " << expected.row << "\n"
            << shot.dump();
    }
    for (int r = 0; r < screen_rows; ++r) {
        if (!used[r]) {
            EXPECT_TRUE(shot.blank(r)) << "row " << r << "\n" << shot.dump();
        }
    }
}

std::vector<ExpectedText> main_menu_texts(const char* lan, const char* disk, const char* depth,
                                          const char* file_size, const char* record_sizes,
                                          const char* saved) {
    // Static because the returned entries point into these strings. The next call overwrites them,
    // so a result has to be used up before another one is made.
    static std::string rows[6];
    rows[0] = std::string("LAN name: ") + lan;
    rows[1] = std::string("2.  Hard Disk Access Load  (") + disk + ")";
    rows[2] = std::string("B   Build Data Base Simulation Files  (") + depth + " levels)";
    rows[3] = std::string("File    size: ") + file_size;
    rows[4] = std::string("Record sizes: ") + record_sizes;
    rows[5] = std::string("S   Setup options  (") + saved + ")";
    return {
        {1, 10, title},
        {3, 10, rows[0].c_str()},
        {5, 10, "1.  Network Speed Load"},
        {6, 10, rows[1].c_str()},
        {7, 10, "3.  Data Base Simulation Load"},
        {9, 10, rows[2].c_str()},
        {11, 10, "D   Describe test procedures  (HELP)"},
        {12, 10, "T   TIMED Test  (NOTE: Start load stations first)"},
        {13, 15, rows[3].c_str()},
        {14, 15, rows[4].c_str()},
        {16, 10, "L   Load setup options"},
        {17, 10, rows[5].c_str()},
        {19, 10, "X   Exit to DOS"},
        {22, 10, "Please select an item:"},
    };
}

const std::vector<ExpectedText> exit_screen_texts = {
    {2, 10, title},
    {6, 10, "The current setup parameters have NOT been saved."},
    {10, 10, "M.  Return to the main menu"},
    {12, 10, "S.  Save parameters and exit to DOS"},
    {14, 10, "X.  Exit to DOS and DO NOT save"},
    {18, 10, "Please select an item:"},
};

// One telling row is enough to know which screen is up; the values on it are left to
// expect_screen.
bool is_main_menu(const Snapshot& shot) {
    return shot.from(19, 10) == "X   Exit to DOS";
}
bool is_exit_screen(const Snapshot& shot) {
    return shot.from(6, 10) == "The current setup parameters have NOT been saved.";
}
bool is_setup_file_screen(const Snapshot& shot) {
    return shot.from(10, 10) == "Enter setup file name  :";
}

TEST_F(DriverTest, BannerComesFirstWithoutArgumentsAndAnyKeyLeavesIt) {
    for (const std::string& key : {std::string(" "), extended(key::f1), std::string("\x1b")}) {
        reset_setup();
        // One step for the banner, one X for the main menu and one X for the exit screen, which
        // comes up because the setup is not saved.
        EXPECT_EQ(run(1, {key, "X", "X"}), 0);
        ASSERT_EQ(screens.size(), 3u);
        const Snapshot& banner = screens[0];
        EXPECT_EQ(banner.from(6, 20), "Quorvex LAN Program") << banner.dump();
        const std::string notice = banner.from(8, 10);
        EXPECT_FALSE(notice.empty()) << banner.dump();
        EXPECT_EQ(banner.rows[8].substr(0, 10), std::string(10, ' '));
        EXPECT_EQ(banner.from(12, 10), "Press any key for the main menu.") << banner.dump();
        // The whole key is taken: the main menu is the next wait, with
        // nothing of the key left over to choose from it.
        EXPECT_TRUE(is_main_menu(screens[1])) << screens[1].dump();
        EXPECT_TRUE(is_exit_screen(screens[2])) << screens[2].dump();
    }
}

TEST_F(DriverTest, AnyArgumentSkipsTheBanner) {
    // The count includes the program name, so 1 means no arguments and 2 means one.
    EXPECT_EQ(run(2, {"X", "X"}), 0);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_TRUE(is_main_menu(screens[0])) << screens[0].dump();
}

TEST_F(DriverTest, MainMenuShowsTheDefaultsOnFirstStart) {
    EXPECT_EQ(run(2, {"X", "X"}), 0);
    ASSERT_FALSE(screens.empty());
    // With no setup file there is nothing to load, and the raw defaults are shown without
    // normalising: 100K and 1MB, not 100 Kbytes and 1 Mbytes. The TIMED value is split on the
    // screen into its first token and the rest.
    expect_screen(screens[0], main_menu_texts("Unspecified", "100K", "5", "1MB", "512  4K  16K",
                                              "NOT saved in VEXBENCH.ARG"));
    EXPECT_EQ(screens[0].cursor_row, 22);
    // The prompt starts at column 10 and has 22 characters, so the cursor stands at 33, one blank
    // behind it.
    EXPECT_EQ(screens[0].cursor_column, 33);
}

TEST_F(DriverTest, SavingOnTheExitScreenWritesTheTwelveLinesAndTheyReadBackNormalised) {
    EXPECT_EQ(run(2, {"X", "S"}), 0);
    EXPECT_EQ(read_file("VEXBENCH.ARG"), raw_defaults_file);
    for (int r = 0; r < screen_rows; ++r) EXPECT_TRUE(final_screen.blank(r)) << final_screen.dump();

    // Next start: the saved values, normalised, and X ends without asking.
    reset_setup();
    // The script has a single X. If the exit screen came up although the values were loaded from
    // the file, its wait would have no step and fail the test.
    EXPECT_EQ(run(2, {"X"}), 0);
    ASSERT_EQ(screens.size(), 1u);
    expect_screen(screens[0], main_menu_texts("Unspecified", "100 Kbytes", "5", "1 Mbytes",
                                              "512  4K  16K", "saved in VEXBENCH.ARG"));
    for (int r = 0; r < screen_rows; ++r) EXPECT_TRUE(final_screen.blank(r)) << final_screen.dump();
}

TEST_F(DriverTest, ExitScreenIgnoresOtherKeysAndXLeavesWithoutWriting) {
    const std::string ignored = "a1Q\x1b\r" + extended(key::up) + extended(key::f1);
    // The ignored keys are one step, so the third screen is recorded after the last of them has
    // been read, with the exit screen still waiting.
    EXPECT_EQ(run(2, {"X", ignored, "X"}), 0);
    ASSERT_EQ(screens.size(), 3u);
    expect_screen(screens[1], exit_screen_texts);
    EXPECT_EQ(screens[1].cursor_row, 18);
    EXPECT_EQ(screens[1].cursor_column, 33);
    expect_screen(screens[2], exit_screen_texts);
    EXPECT_FALSE(exists("VEXBENCH.ARG"));
    for (int r = 0; r < screen_rows; ++r) EXPECT_TRUE(final_screen.blank(r)) << final_screen.dump();
}

TEST_F(DriverTest, ReturningFromTheExitScreenKeepsTheValuesAndDoesNotReadTheFile) {
    // A setup file that appears while the exit screen is up must not be read
    // on the way back: only L and the start load the setup.
    const auto write_setup_meanwhile = [](size_t wait) {
        // Wait 0 is the main menu and wait 1 the exit screen, so the file appears just before M is
        // typed.
        if (wait == 1) write_file("VEXBENCH.ARG", "Someone\r\nChanged\r\n");
    };
    EXPECT_EQ(run(2, {"X", "M", "X", "X"}, write_setup_meanwhile), 0);
    ASSERT_EQ(screens.size(), 4u);
    expect_screen(screens[2], main_menu_texts("Unspecified", "100K", "5", "1MB", "512  4K  16K",
                                              "NOT saved in VEXBENCH.ARG"));
    EXPECT_TRUE(is_exit_screen(screens[3])) << screens[3].dump();
    EXPECT_EQ(read_file("VEXBENCH.ARG"), "Someone\r\nChanged\r\n");
}

TEST_F(DriverTest, MainMenuIgnoresKeysItDoesNotOffer) {
    const std::string ignored =
        "4aQz0\x1b\r " + extended(key::f1) + extended(key::up) + extended(key::page_down);
    EXPECT_EQ(run(2, {ignored, "X", "X"}), 0);
    ASSERT_EQ(screens.size(), 3u);
    // The whole string of keys was read between these two screens, and not one row may differ.
    EXPECT_EQ(screens[1].rows, screens[0].rows);
    EXPECT_TRUE(is_exit_screen(screens[2])) << screens[2].dump();
}

TEST_F(DriverTest, LowerCaseKeysChooseLikeUpperCase) {
    EXPECT_EQ(run(2, {"l", ctrl_d, "x", "m", "x", "s"}), 0);
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_TRUE(is_setup_file_screen(screens[1])) << screens[1].dump();
    EXPECT_TRUE(is_main_menu(screens[2])) << screens[2].dump();
    EXPECT_TRUE(is_exit_screen(screens[3])) << screens[3].dump();
    EXPECT_TRUE(is_main_menu(screens[4])) << screens[4].dump();
    EXPECT_TRUE(is_exit_screen(screens[5])) << screens[5].dump();
    // Ctrl-D on the setup file screen tried to load a file that does not exist, which leaves the
    // values raw. That is why the saved text still equals the defaults.
    EXPECT_EQ(read_file("VEXBENCH.ARG"), raw_defaults_file);
}

TEST_F(DriverTest, SetupFileScreenAsksForTheName) {
    EXPECT_EQ(run(2, {"L", ctrl_d, "X", "X"}), 0);
    ASSERT_GE(screens.size(), 2u);
    expect_screen(screens[1], {{2, 10, title},
                               {8, 10, "Current setup file name: VEXBENCH.ARG"},
                               {10, 10, "Enter setup file name  :"}});
    EXPECT_EQ(screens[1].cursor_row, 10);
    // The prompt has 24 characters from column 10 on, and one blank follows: 10 + 24 + 1 = 35.
    EXPECT_EQ(screens[1].cursor_column, 35);
}

TEST_F(DriverTest, LoadingAnExistingFileThenAMissingOneKeepsTheValuesAndTheTypedName) {
    write_file("OTHER.ARG", "Eva\r\nLab net\r\n\r\n2M  1K\r\n2M\r\n");
    // The waits are menu, name, menu, name, menu and exit screen, so screens[2] follows the good
    // load and screens[4] the failed one. The failed load changes the name and the saved mark, but
    // not the values.
    EXPECT_EQ(run(2, {"L", "other.arg\r", "L", "missing.arg\r", "X", "S"}), 0);
    ASSERT_EQ(screens.size(), 6u);
    // Five lines set items 0 to 4; the depth keeps its default, normalised.
    expect_screen(screens[2], main_menu_texts("Lab net", "2 Mbytes", "5", "2 Mbytes", "1K",
                                              "saved in OTHER.ARG"));
    EXPECT_EQ(screens[3].from(8, 10), "Current setup file name: OTHER.ARG");
    expect_screen(screens[4], main_menu_texts("Lab net", "2 Mbytes", "5", "2 Mbytes", "1K",
                                              "NOT saved in MISSING.ARG"));
    // The save goes to the name that was typed, with the values in memory.
    EXPECT_EQ(read_file("MISSING.ARG"),
              "Eva\r\nLab net\r\n\r\n2 Mbytes  1K\r\n2 Mbytes\r\n5 levels\r\nTMPXXXXX\r\n"
              "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n");
    // Loading normalises the values in memory only; the file that was read keeps its 2M and 1K.
    EXPECT_EQ(read_file("OTHER.ARG"), "Eva\r\nLab net\r\n\r\n2M  1K\r\n2M\r\n");
}

TEST_F(DriverTest, AnEmptyNameLeavesTheSetupUnsavedUnderTheEmptyName) {
    // Return on an empty line counts as a typed name, the empty one. Ctrl-D on an empty line keeps
    // the current name instead.
    EXPECT_EQ(run(2, {"L", "\r", "X", "X"}), 0);
    ASSERT_EQ(screens.size(), 4u);
    expect_screen(screens[2], main_menu_texts("Unspecified", "100K", "5", "1MB", "512  4K  16K",
                                              "NOT saved in "));
    EXPECT_STREQ(setup_file_name, "");
}

TEST_F(DriverTest, EndingTheInputOnTheSetupFileScreenLoadsTheCurrentNameAgain) {
    // Ctrl-D on the empty line leaves the name as it was; the setup is then
    // read from it, as after any name typed on this screen.
    const auto write_setup_meanwhile = [](size_t wait) {
        if (wait == 1) write_file("VEXBENCH.ARG", "Someone\r\nChanged\r\n");
    };
    EXPECT_EQ(run(2, {"L", ctrl_d, "X"}, write_setup_meanwhile), 0);
    ASSERT_EQ(screens.size(), 3u);
    // The file has two lines, which set items 0 and 1. The other items keep their defaults, but a
    // successful load normalises those as well, hence 100 Kbytes.
    expect_screen(screens[2], main_menu_texts("Changed", "100 Kbytes", "5", "1 Mbytes",
                                              "512  4K  16K", "saved in VEXBENCH.ARG"));
    EXPECT_STREQ(setup_file_name, "VEXBENCH.ARG");
}

TEST_F(DriverTest, ANameLongerThanTheBufferIsCutAt79Characters) {
    EXPECT_EQ(run(2, {"L", std::string(90, 'a') + "\r", "X", "X"}), 0);
    EXPECT_EQ(std::string(setup_file_name), std::string(79, 'A'));
}

TEST_F(DriverTest, AFailedSaveOnTheExitScreenIsShownAndTheProgramStillEnds) {
    // The directory does not exist, so neither loading nor saving can open the file. The last
    // step, a blank, answers the message; the program then ends with status 0 and does not return
    // to the menu.
    EXPECT_EQ(run(2, {"L", "nodir/setup.arg\r", "X", "S", " "}), 0);
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_EQ(screens[2].from(17, 10), "S   Setup options  (NOT saved in NODIR/SETUP.ARG)");
    EXPECT_EQ(screens[4].from(22, 10), "Cannot open: NODIR/SETUP.ARG") << screens[4].dump();
    EXPECT_TRUE(directory_entries().empty());
}

TEST_F(DriverTest, OlderSystemsAreRefusedAtOnceAndNewerOnesRun) {
    struct Case {
        SystemVersion version;
        bool runs;
    };
    // The major number decides: 2.99 is refused and 3.0 runs, however high or low the minor number
    // is.
    for (const Case& c : {Case{{2, 0}, false}, Case{{2, 99}, false}, Case{{0, 0}, false},
                          Case{{3, 0}, true}, Case{{6, 1}, true}}) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
        reset_setup();
        set_system_version_override(&c.version);
        if (c.runs) {
            EXPECT_EQ(run(1, {" ", "X", "X"}), 0);
            ASSERT_EQ(screens.size(), 3u);
            EXPECT_EQ(screens[0].from(6, 20), "Quorvex LAN Program");
        } else {
            // No key is waited for: the script has no step at all.
            EXPECT_EQ(run(1, {}), 1);
            expect_screen(final_screen, {{6, 10, "Quorvex LAN Program requires DOS 3.x."}});
        }
    }
}

TEST_F(DriverTest, MainMenuReturnsTheChosenKeyInUpperCase) {
    // In "qT" the first key is not offered, so main_menu has to read on. The expected result is
    // therefore taken from the last character of the string.
    for (const char* keys : {"1", "2", "3", "b", "d", "t", "l", "s", "x", "qT"}) {
        screen->push_keys(keys);
        const char expected = static_cast<char>(std::toupper(keys[std::string(keys).size() - 1]));
        EXPECT_EQ(main_menu(), expected) << keys;
        EXPECT_EQ(screen->keys_left(), 0u);
    }
}

TEST_F(DriverTest, MainMenuShowsValuesLiterallyAndSplitsTheSizes) {
    // The percent signs would be changed or read stray arguments if a value were used as a format
    // string.
    copy_text(setup_value('1'), setup_value_room, "100% %d net");
    copy_text(setup_value('4'), setup_value_room, "%s%n");
    // The file size is a token of two words, so splitting at the first blank would show "512" as
    // the file size and push "bytes" into the record sizes.
    copy_text(setup_value('3'), setup_value_room, "512 bytes  512  4K");
    copy_text(setup_value('5'), setup_value_room, "  3 levels");
    // Set by hand, because nothing is loaded here and the menu takes its "saved" or "NOT saved"
    // from this flag.
    setup_saved = 1;
    screen->push_keys("X");
    main_menu();
    const Snapshot shot = snapshot(*screen);
    expect_screen(shot, main_menu_texts("100% %d net", "%s%n", "3", "512 bytes", "512  4K",
                                        "saved in VEXBENCH.ARG"));
}

// A result that did not reach its file and that the action's own screens
// did not name is named on the main menu the action returns to, and only
// there: the next menu after an action that wrote its results is clear.
TEST_F(DriverTest, ResultsThatWereNotWrittenAreNamedOnTheMainMenu) {
    // Directories under the names of the result files make opening those files fail while the rest
    // of the station's directory stays usable.
    ASSERT_EQ(mkdir("VEXBENCH.JSONL", 0755), 0);
    ASSERT_EQ(mkdir("VEXBENCH.TXT", 0755), 0);
    copy_text(setup_value('3'), setup_value_room, "32K  4K");
    // Load 1 for a moment, then the TIMED Test, then load 1 again with the
    // record's file there.
    run(2, {"1\x1b", "N", "T", "typed\r", " ", "1\x1b", "N", "X", "X"}, [](size_t step) {
        // Wait 5 is the main menu after the TIMED Test. Its screen is already recorded with the
        // message when the directories are removed, and the second load 1 is typed after that, so
        // it can write its record.
        if (step == 5) {
            rmdir("VEXBENCH.JSONL");
            rmdir("VEXBENCH.TXT");
        }
    });
    ASSERT_GE(screens.size(), 8u);
    const Snapshot& after_load = screens[2];
    EXPECT_EQ(after_load.from(20, 10), "Cannot open: VEXBENCH.JSONL") << after_load.dump();
    // A load has one file to name here; the TIMED Test below has two, which are put on one line.
    EXPECT_TRUE(after_load.blank(21));
    const Snapshot& after_timed = screens[5];
    EXPECT_EQ(after_timed.from(20, 10), "Cannot open: VEXBENCH.TXT, VEXBENCH.JSONL")
        << after_timed.dump();
    const Snapshot& after_good_load = screens[7];
    EXPECT_TRUE(after_good_load.blank(20)) << after_good_load.dump();
}

// What the main menu hands the actions: the values the setup's texts stand
// for, parsed when the texts were normalised (the defaults at the first
// start, before anything is normalised, included).
TEST(ActionArguments, TheActionsGetTheValuesTheTextsStandFor) {
    struct Case {
        const char* sizes;  // item 3
        const char* depth;  // item 5
        int32_t file_size;
        int16_t levels;
    };
    // In "  4K 512" the first token is the file size, 4096, and not a record size. An empty text
    // stands for 1048576, and the depth 70000 wraps to 4464 before it is lowered to 7. Blanks and
    // tabs before the 7 in " \t7 levels" are skipped.
    for (const Case& c : {Case{"512 bytes  512  4K", "5 levels", 512, 5},
                          Case{"1 Mbytes  512  4K  16K", " \t7 levels", 1048576, 7},
                          Case{"100 Kbytes  4K", "abc", 102400, 2}, Case{"  4K 512", "-3", 4096, 2},
                          Case{"", "70000", 1048576, 7}}) {
        reset_setup();
        copy_text(setup_value('3'), setup_value_room, c.sizes);
        copy_text(setup_value('5'), setup_value_room, c.depth);
        normalize_setup();
        EXPECT_EQ(setup_values().timed_file_size, c.file_size) << c.sizes;
        EXPECT_EQ(setup_values().data_base_depth, c.levels) << c.depth;
    }
    // No normalize_setup follows this reset, so the numbers must already fit the raw default
    // texts: 1MB is 1048576, 100K is 102400, and the list holds three record sizes.
    reset_setup();
    EXPECT_STREQ(setup_value('3'), "1MB  512  4K  16K");
    EXPECT_EQ(setup_values().timed_file_size, 1048576);
    EXPECT_EQ(setup_values().disk_file_size, 102400);
    EXPECT_EQ(setup_values().data_base_depth, 5);
    EXPECT_EQ(record_size_count(setup_values()), 3);
    EXPECT_TRUE(setup_values().beep);
}

}  // namespace
