// The program as a new user meets it: started in a fresh directory in a real
// terminal, driven by keys, read off the terminal's screen.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

// Expected in row 1 on the main menu but in row 2 on the screen that asks for a setup file.
const char* const title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
// Twelve lines, each ended by CR LF, with the sizes in their raw form: "1MB", "100K" and "5". A
// save straight after a first start must give these bytes, not the normalised "1 Mbytes", "100
// Kbytes" and "5 levels".
const char* const raw_defaults_file =
    "Unspecified\r\nUnspecified\r\n\r\n1MB  512  4K  16K\r\n100K\r\n5\r\nTMPXXXXX\r\n"
    "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n";

// Waits for the heading and then for the prompt further down, so that a key typed afterwards meets
// a screen that is drawn to its last line.
bool wait_for_exit_screen(TmuxStation& station) {
    return station.wait_for(6, 10, "The current setup parameters have NOT been saved.") &&
           station.wait_for(18, 10, "Please select an item: ");
}

TEST(DriverEndToEnd, BannerWaitsForAKeyThenShowsTheMainMenu) {
    ScopedTempDir dir;
    // This station gets a second argument and stops at the banner; the tests that leave it out go
    // straight to waiting for the main menu.
    TmuxStation station(dir.path(), "");
    ASSERT_TRUE(station.wait_for(12, 10, "Press any key for the main menu.")) << station.dump();
    EXPECT_EQ(station.from(6, 20), "Quorvex LAN Program") << station.dump();
    const std::string notice = station.from(8, 10);
    EXPECT_FALSE(notice.empty()) << station.dump();
    // From column 10, 70 characters end in column 79, the last one of an 80-column screen.
    EXPECT_LE(notice.size(), 70u);
    // Row 1 is where the main menu puts its title, so an empty row shows that the menu has not
    // been drawn before the key.
    EXPECT_TRUE(station.row(1).empty()) << station.dump();

    station.type("k");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_EQ(station.from(1, 10), title);
    station.type("X");
    ASSERT_TRUE(wait_for_exit_screen(station)) << station.dump();
    station.type("X");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

TEST(DriverEndToEnd, MainMenuShowsTheDefaultsAndXLeavesWithoutSaving) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    // Screen position and text of each menu row for a directory without a setup file, hence the
    // raw sizes and the "NOT saved" mark.
    const struct {
        int row, column;
        const char* text;
    } rows[] = {
        {1, 10, title},
        {3, 10, "LAN name: Unspecified"},
        {5, 10, "1.  Network Speed Load"},
        {6, 10, "2.  Hard Disk Access Load  (100K)"},
        {7, 10, "3.  Data Base Simulation Load"},
        {9, 10, "B   Build Data Base Simulation Files  (5 levels)"},
        {11, 10, "D   Describe test procedures  (HELP)"},
        {12, 10, "T   TIMED Test  (NOTE: Start load stations first)"},
        {13, 15, "File    size: 1MB"},
        {14, 15, "Record sizes: 512  4K  16K"},
        {16, 10, "L   Load setup options"},
        {17, 10, "S   Setup options  (NOT saved in VEXBENCH.ARG)"},
        {19, 10, "X   Exit to DOS"},
        {22, 10, "Please select an item:"},
    };
    for (const auto& expected : rows) {
        // The whole row is compared, with the column turned into leading blanks. A shifted text or
        // anything left over behind it fails, which a search for the text would let pass.
        EXPECT_EQ(station.row(expected.row), std::string(expected.column, ' ') + expected.text)
            << station.dump();
    }

    station.type("x");
    ASSERT_TRUE(wait_for_exit_screen(station)) << station.dump();
    EXPECT_EQ(station.from(10, 10), "M.  Return to the main menu");
    EXPECT_EQ(station.from(12, 10), "S.  Save parameters and exit to DOS");
    EXPECT_EQ(station.from(14, 10), "X.  Exit to DOS and DO NOT save");
    station.type("m");
    // Row 17 is awaited because the exit screen has no such line; seeing it proves that M led back
    // and that the setup still counts as unsaved.
    ASSERT_TRUE(station.wait_for(17, 10, "S   Setup options  (NOT saved in VEXBENCH.ARG)"))
        << station.dump();
    station.type("X");
    ASSERT_TRUE(wait_for_exit_screen(station)) << station.dump();
    station.type("X");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
    // Leaving with X must not create the file, or the next start would find a saved setup.
    EXPECT_FALSE(exists(dir.path() + "/VEXBENCH.ARG"));
}

TEST(DriverEndToEnd, SaveOnTheExitScreenWritesTheSetupFileAndTheNextStartReadsIt) {
    ScopedTempDir dir;
    {
        // The inner block ends the first station before the second one starts. The directory is
        // declared outside it, so the saved file lives on for the second start.
        TmuxStation station(dir.path());
        ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
        station.type("X");
        ASSERT_TRUE(wait_for_exit_screen(station)) << station.dump();
        station.type("S");
        EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
    }
    EXPECT_EQ(read_file(dir.path() + "/VEXBENCH.ARG"), raw_defaults_file);

    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for(17, 10, "S   Setup options  (saved in VEXBENCH.ARG)"))
        << station.dump();
    // Reading a file normalises its values: the "100K" and "1MB" just saved raw come back as "100
    // Kbytes" and "1 Mbytes".
    EXPECT_EQ(station.from(6, 10), "2.  Hard Disk Access Load  (100 Kbytes)");
    EXPECT_EQ(station.from(9, 10), "B   Build Data Base Simulation Files  (5 levels)");
    EXPECT_EQ(station.from(13, 15), "File    size: 1 Mbytes");
    EXPECT_EQ(station.from(14, 15), "Record sizes: 512  4K  16K");
    // Saved: X ends the program without a question.
    station.type("X");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

TEST(DriverEndToEnd, LoadSetupReadsAnExistingFileAndKeepsTheValuesForAMissingOne) {
    ScopedTempDir dir;
    // Just six of the twelve lines are given. The remaining ones keep their defaults, as the file
    // saved at the end of this test shows from "TMPXXXXX" on.
    write_file(dir.path() + "/LAB.ARG", "Eva\r\nLab net\r\n\r\n2M  1K\r\n2M\r\n3\r\n");
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    station.type("L");
    ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
    EXPECT_EQ(station.from(2, 10), title);
    EXPECT_EQ(station.from(8, 10), "Current setup file name: VEXBENCH.ARG");
    // Typed in lower case, while the file on disk is LAB.ARG. Names are case-sensitive here, so
    // the load succeeds only if the program turns the name into upper case first.
    station.type("lab.arg");
    // The prompt starts in column 10 and is 25 characters long, so the typed name appears from
    // column 35. Enter is held back until the whole name is on the screen.
    ASSERT_TRUE(station.wait_for(10, 35, "lab.arg")) << station.dump();
    station.press("Enter");
    ASSERT_TRUE(station.wait_for(17, 10, "S   Setup options  (saved in LAB.ARG)"))
        << station.dump();
    EXPECT_EQ(station.from(3, 10), "LAN name: Lab net");
    EXPECT_EQ(station.from(6, 10), "2.  Hard Disk Access Load  (2 Mbytes)");
    EXPECT_EQ(station.from(9, 10), "B   Build Data Base Simulation Files  (3 levels)");
    EXPECT_EQ(station.from(13, 15), "File    size: 2 Mbytes");
    EXPECT_EQ(station.from(14, 15), "Record sizes: 1K");

    station.type("l");
    ASSERT_TRUE(station.wait_for(8, 10, "Current setup file name: LAB.ARG")) << station.dump();
    station.type("missing.arg");
    station.press("Enter");
    // A missing file still becomes the current setup name, in upper case and marked as not saved,
    // while the values read from LAB.ARG stay in effect.
    ASSERT_TRUE(station.wait_for(17, 10, "S   Setup options  (NOT saved in MISSING.ARG)"))
        << station.dump();
    EXPECT_EQ(station.from(3, 10), "LAN name: Lab net");
    EXPECT_EQ(station.from(6, 10), "2.  Hard Disk Access Load  (2 Mbytes)");

    station.type("X");
    ASSERT_TRUE(wait_for_exit_screen(station)) << station.dump();
    station.type("s");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
    // The save goes to the new name and writes the normalised values: "2M" became "2 Mbytes" and
    // "3" became "3 levels". The record size "1K" already had its final form.
    EXPECT_EQ(read_file(dir.path() + "/MISSING.ARG"),
              "Eva\r\nLab net\r\n\r\n2 Mbytes  1K\r\n2 Mbytes\r\n3 levels\r\nTMPXXXXX\r\n"
              "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n");
}

}  // namespace
