// The data base simulation as an operator meets it: the files built from the
// main menu, the load started on them, suspended with ESC and stopped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

// Total at row 10 ("    7 Total      4 Reads ..."), or -1.
long total_shown(TmuxStation& station) {
    // Group 1 takes the total. The pattern covers the whole row, so a row with another text, or
    // one caught half drawn, gives no match instead of a wrong number.
    static const std::regex shape(
        "^ {10} *(\\d+) Total +\\d+ Reads +\\d+ Updates +\\d+ Index updates$");
    // The row needs a named string: `match` keeps iterators into it, and they are still read when
    // the number is converted.
    const std::string line = station.row(10);
    std::smatch match;
    return std::regex_match(line, match, shape) ? std::stol(match[1]) : -1;
}

// Polls until the total is strictly above `floor` and returns the reading that passed. A row
// without a total reads as -1, so with a floor of 0 it just means another round. After 20 seconds
// the result is -1, which fails the callers' greater-than checks.
long wait_for_total_above(TmuxStation& station, long floor) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const long total = total_shown(station);
        if (total > floor) return total;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// True when some process of ours has the file open.
bool open_anywhere(const std::string& path) {
    // Walks the numbered entries of /proc and compares the target of each descriptor link with
    // `path`. The kernel reports absolute targets, so `path` must be absolute too; a relative name
    // would never match.
    bool found = false;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    while (dirent* process = readdir(processes)) {
        // Process directories are named by their number; entries such as "self" or "meminfo" are
        // skipped here.
        if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
        const std::string fd_dir = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = opendir(fd_dir.c_str());
        // A process may have ended since its entry was read, or belong to a user whose descriptors
        // we may not list. Neither case is an error for the search.
        if (descriptors == nullptr) continue;
        while (dirent* descriptor = readdir(descriptors)) {
            char target[PATH_MAX];
            const std::string link = fd_dir + "/" + descriptor->d_name;
            // readlink adds no terminating zero, so the string is built from the returned length.
            // It gives -1 for "." and "..", which are no links, and the length test drops them.
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && std::string(target, static_cast<size_t>(length)) == path)
                found = true;
        }
        // A hit does not end the search, so each directory handle is closed on the one path
        // through the loop.
        closedir(descriptors);
    }
    closedir(processes);
    return found;
}

// The build reads no key while it runs, yet its progress line keeps up on
// the terminal: a 7-level build (290,108 nodes, some seconds) is seen at
// several nodes on its way, and it ends showing the last node.
TEST(DataBaseEndToEnd, TheBuildsProgressLineKeepsUpWhileItRuns) {
    ScopedTempDir dir;
    // The sixth line sets 7 levels. The file must be there before the station starts; the menu row
    // checked below shows that the value was taken before the long build begins.
    write_file(dir.path() + "/VEXBENCH.ARG",
               "Unspecified\r\nUnspecified\r\n\r\n1MB  512  4K  16K\r\n100K\r\n7\r\nTMPXXXXX\r\n"
               "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n");
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    ASSERT_TRUE(station.wait_for(9, 10, "B   Build Data Base Simulation Files  (7 levels)"))
        << station.dump();
    station.type("b");
    static const std::regex progress("^ {10}Adding [ \\d]\\d keys in index record (\\d+)\\.$");
    std::vector<long> nodes_seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        // One snapshot serves both checks of a round. The progress line is looked at before the
        // closing prompt, so the last node is recorded even when both first appear in the same
        // snapshot.
        const std::vector<std::string> rows = station.screen();
        std::smatch match;
        if (rows.size() > 12 && std::regex_match(rows[12], match, progress)) {
            const long node = std::stol(match[1]);
            // Repeated readings are stored once: polls of 100, 100, 250 leave 100 and 250. The
            // size of the list therefore tells how often the line was seen to move, not how often
            // it was read.
            if (nodes_seen.empty() || node != nodes_seen.back()) nodes_seen.push_back(node);
        }
        if (rows.size() > 17 && rows[17].find("Press any key for main menu.") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The loop also ends when its 120 seconds run out, so the prompt is asserted here; a build
    // that did not finish stops the test at this line.
    ASSERT_TRUE(station.wait_for(17, 10, "Press any key for main menu.", 1000)) << station.dump();
    // A line that was drawn just once at the end would leave a single entry. Three entries need at
    // least two different nodes seen before the last one.
    ASSERT_GE(nodes_seen.size(), 3u) << station.dump();
    EXPECT_TRUE(std::is_sorted(nodes_seen.begin(), nodes_seen.end()));
    EXPECT_EQ(nodes_seen.back(), 290108) << station.dump();
    // The megabytes are whole units of 1,048,576 bytes, rounded down: 290,108 records of 256 bytes
    // are 74,267,648 bytes, or 70.8 units, shown as 70.
    EXPECT_EQ(station.row(14), "          VEXBENCH.IDX  contains 290108 records  (   70 Mbytes )");
    station.type(" ");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
}

TEST(DataBaseEndToEnd, BuildThenLoadThenStop) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    ASSERT_TRUE(station.wait_for(9, 10, "B   Build Data Base Simulation Files  (5 levels)"))
        << station.dump();

    station.type("b");
    ASSERT_TRUE(station.wait_for(17, 10, "Press any key for main menu.")) << station.dump();
    EXPECT_EQ(station.row(4), "          Creating data base files.");
    EXPECT_EQ(station.row(6), "          Index file: VEXBENCH.IDX");
    EXPECT_EQ(station.row(7), "          Data  file: VEXBENCH.DAT");
    EXPECT_EQ(station.row(8), "          Levels    : 5");
    EXPECT_EQ(station.row(14), "          VEXBENCH.IDX  contains   4399 records  (    1 Mbytes )");
    EXPECT_EQ(station.row(15), "          VEXBENCH.DAT  contains  30889 records  (    4 Mbytes )");
    // The index is 4400 times 256 bytes, one unit more than the 4399 records on the screen. The
    // data file is exactly 30,889 times 148 bytes.
    EXPECT_EQ(file_size("VEXBENCH.IDX"), 1126400);
    EXPECT_EQ(file_size("VEXBENCH.DAT"), 4571572);
    // Both files are kept as built, before the load touches them, for the comparison after the
    // stop.
    const std::string built_index = read_file("VEXBENCH.IDX");
    const std::string built_data = read_file("VEXBENCH.DAT");

    station.type(" ");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    station.type("3");
    ASSERT_TRUE(station.wait_for(4, 10, "Load type : Data Base Load")) << station.dump();
    ASSERT_TRUE(station.wait_for(7, 10, "Accessing Network Data Base.")) << station.dump();
    ASSERT_TRUE(station.wait_for(14, 10, "Press the ESC key to terminate load.")) << station.dump();
    ASSERT_TRUE(station.wait_for(16, 10, "Load starts at: ")) << station.dump();
    // Two readings are needed: the first shows that the load has done some work, the second that
    // it is still going on.
    const long first = wait_for_total_above(station, 0);
    ASSERT_GT(first, 0) << station.dump();
    const long later = wait_for_total_above(station, first);
    EXPECT_GT(later, first) << station.dump();
    // These checks while the load runs give the later ones their meaning: the same paths must be
    // found open now and no longer be found after the stop.
    EXPECT_TRUE(open_anywhere(dir.path() + "/VEXBENCH.IDX"));
    EXPECT_TRUE(open_anywhere(dir.path() + "/VEXBENCH.DAT"));

    station.press("Escape");
    ASSERT_TRUE(station.wait_for(20, 10, "Continue load? [Y/N] ")) << station.dump();
    EXPECT_TRUE(station.wait_for(17, 10, "       ends at: ")) << station.dump();
    // Searching backwards from position 0 can match at the start of the row alone, so this is a
    // prefix test. The elapsed time between prefix and " seconds." differs from run to run and is
    // left open.
    EXPECT_EQ(station.row(18).rfind(std::string(10, ' ') + "         after: ", 0), 0u)
        << station.dump();
    EXPECT_NE(station.row(18).find(" seconds."), std::string::npos) << station.dump();
    const long stopped = total_shown(station);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(total_shown(station), stopped) << "the load must stand still at the question";

    // Files are looked for again only once the main menu is back, since until then the load may
    // still be closing them.
    station.type("n");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_FALSE(open_anywhere(dir.path() + "/VEXBENCH.IDX"));
    EXPECT_FALSE(open_anywhere(dir.path() + "/VEXBENCH.DAT"));
    const std::string index = read_file("VEXBENCH.IDX");
    const std::string data = read_file("VEXBENCH.DAT");
    // The load updates records in place, so neither file may grow or shrink.
    ASSERT_EQ(index.size(), built_index.size());
    ASSERT_EQ(data.size(), built_data.size());
    // Comparing inside EXPECT_FALSE keeps a failure message short; an EXPECT_NE would print two
    // binary strings of over a megabyte.
    EXPECT_FALSE(index == built_index) << "the index updates raise node counts";

    // Nothing was saved in this directory, so the first x leads to the exit screen and a second
    // one is needed to leave.
    station.type("x");
    ASSERT_TRUE(station.wait_for(6, 10, "The current setup parameters have NOT been saved."))
        << station.dump();
    station.type("x");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

}  // namespace
