// The setup menu tried as a new user would: in a real terminal, every item
// edited by its key, the values read off the screen after each edit.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

// Differs from the main menu's title, so the same row tells the two menus apart.
const char* const menu_title = "====  QUORVEX Labs LAN Setup Menu  ====";

// Row 21 holds this prompt while the menu waits for a key and the "Enter a new value" line during
// an edit. Waiting for it therefore also tells that an edit is over.
bool wait_for_setup_menu(TmuxStation& station) {
    return station.wait_for(1, 10, menu_title) &&
           station.wait_for(21, 10, "Please select an item: ");
}

// True once the program has ended.
bool ended(TmuxStation& station) {
    // Up to 300 looks with 30 milliseconds between them, so a program that does not end is given
    // up after roughly 9 seconds.
    for (int i = 0; i < 300; ++i) {
        if (!station.running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

// Presses the item's key, types the line and waits until the menu shows the
// value that normalisation made of it.
void edit(TmuxStation& station, const std::string& key, int row, const std::string& typed,
          const std::string& shown) {
    // Adds the item and the typed text to any failure below; the line number alone would be the
    // same for each edit in the test.
    SCOPED_TRACE("item " + key + ", typed \"" + typed + "\"");
    station.type(key);
    ASSERT_TRUE(station.wait_for(21, 10, "Enter a new value and then press Return."))
        << station.dump();
    // The entry line repeats the item's key in upper case, so "a" is awaited as "A"; toupper
    // leaves digits as they are.
    ASSERT_TRUE(station.wait_for(23, 6, std::string(1, static_cast<char>(std::toupper(key[0])))))
        << station.dump();
    // With an empty text Enter is pressed alone, which must leave the item's value as it was.
    if (!typed.empty()) station.type(typed);
    station.press("Enter");
    ASSERT_TRUE(wait_for_setup_menu(station)) << station.dump();
    // The blank after the value keeps a longer word from passing, such as "TMP012" for "TMP01".
    // The exact comparison then rules out further words, as when "512  4K" is still followed by
    // "16K".
    ASSERT_TRUE(station.wait_for(row, 38, shown + " ", 3000) && station.from(row, 38) == shown)
        << "expected \"" << shown << "\"\n"
        << station.dump();
    // Holds after each edit, also one that follows a save: finishing an edit never writes the
    // file.
    EXPECT_EQ(station.from(3, 10), "This setup has NOT been saved in VEXBENCH.ARG.")
        << station.dump();
}

TEST(SetupMenuEndToEnd, EditsEveryItemSavesAndReturnsWithTheValuesInEffect) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    station.type("s");
    ASSERT_TRUE(wait_for_setup_menu(station)) << station.dump();
    EXPECT_EQ(station.from(3, 10), "This setup has NOT been saved in VEXBENCH.ARG.");
    EXPECT_EQ(station.from(8, 6), "3.  TIMED File/Record Size    : 1MB  512  4K  16K");
    EXPECT_EQ(station.from(9, 6), "4.  Hard Disk Access File Size: 100K");
    EXPECT_EQ(station.from(18, 6), "S   Save parameters on disk");
    EXPECT_EQ(station.from(19, 6), "M   Main menu");

    // The first edit is made on raw defaults, so it shows two things at once: "100k" becomes "100
    // Kbytes", and items that were not edited change their form too.
    edit(station, "4", 9, "100k", "100 Kbytes");
    // That edit normalised the other sizes too.
    EXPECT_EQ(station.from(8, 38), "1 Mbytes  512  4K  16K");
    EXPECT_EQ(station.from(10, 38), "5 levels");
    // Enter alone keeps the value. The expected text is already the normalised one because the
    // edit before has changed it.
    edit(station, "3", 8, "", "1 Mbytes  512  4K  16K");
    // Units are completed and the spacing is made even: "2m 512 4k" turns into "2 Mbytes  512
    // 4K", and the former third record size is gone.
    edit(station, "3", 8, "2m 512 4k", "2 Mbytes  512  4K");
    edit(station, "0", 5, "Jane Doe", "Jane Doe");
    edit(station, "1", 6, "Ethernet 10BASE-T", "Ethernet 10BASE-T");
    edit(station, "2", 7, "e2e run", "e2e run");
    edit(station, "5", 10, "3", "3 levels");
    // File names are turned into upper case from here to item A, while the free texts of items 0
    // to 2 stay as typed.
    edit(station, "6", 11, "tmp01", "TMP01");
    edit(station, "7", 12, "data.idx", "DATA.IDX");
    edit(station, "8", 13, "data.dat", "DATA.DAT");
    edit(station, "9", 14, "res.txt", "RES.TXT");
    edit(station, "a", 15, "res.csv", "RES.CSV");
    edit(station, "b", 16, "no", "No");

    station.type("S");
    ASSERT_TRUE(station.wait_for(3, 10, "This setup has been saved in VEXBENCH.ARG."))
        << station.dump();
    // The lines stand in the order of the item keys, 0 to 9 and then A and B, each with the value
    // as the menu showed it.
    EXPECT_EQ(read_file(dir.path() + "/VEXBENCH.ARG"),
              "Jane Doe\r\nEthernet 10BASE-T\r\ne2e run\r\n2 Mbytes  512  4K\r\n100 Kbytes\r\n"
              "3 levels\r\nTMP01\r\nDATA.IDX\r\nDATA.DAT\r\nRES.TXT\r\nRES.CSV\r\nNo\r\n");

    station.type("m");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_EQ(station.from(3, 10), "LAN name: Ethernet 10BASE-T") << station.dump();
    EXPECT_EQ(station.from(6, 10), "2.  Hard Disk Access Load  (100 Kbytes)");
    EXPECT_EQ(station.from(9, 10), "B   Build Data Base Simulation Files  (3 levels)");
    EXPECT_EQ(station.from(13, 15), "File    size: 2 Mbytes");
    EXPECT_EQ(station.from(14, 15), "Record sizes: 512  4K");
    EXPECT_EQ(station.from(17, 10), "S   Setup options  (saved in VEXBENCH.ARG)");

    // An edit left unsaved is in effect on the main menu at once.
    station.type("S");
    ASSERT_TRUE(wait_for_setup_menu(station)) << station.dump();
    // The saved mark must fall back to "NOT saved" with this edit, which is checked inside the
    // helper and again on the main menu.
    edit(station, "1", 6, "Token Ring", "Token Ring");
    station.type("M");
    ASSERT_TRUE(station.wait_for(3, 10, "LAN name: Token Ring")) << station.dump();
    EXPECT_EQ(station.from(17, 10), "S   Setup options  (NOT saved in VEXBENCH.ARG)");

    station.type("X");
    ASSERT_TRUE(station.wait_for(6, 10, "The current setup parameters have NOT been saved."))
        << station.dump();
    station.type("X");
    EXPECT_TRUE(ended(station)) << station.dump();
    // The file still has the network name from the save, so X dropped the later edit instead of
    // writing it.
    EXPECT_NE(read_file(dir.path() + "/VEXBENCH.ARG").find("Ethernet 10BASE-T"), std::string::npos);
}

}  // namespace
