// The help viewer in a real terminal: the shipped help text found from a
// fresh working directory and paged through to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

const char* const title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
const char* const next_page_prompt = "==> Press any key for next page.";
const char* const last_page_prompt = "==> Press any key to see main menu.";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The pages of a help text as the viewer makes them, for a text whose pages
// are all ended by page breaks or the end of the text.
std::vector<std::vector<std::string>> pages_of(const std::string& text) {
    std::vector<std::vector<std::string>> pages(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line[0] == '\f') {
            pages.emplace_back();
        } else {
            pages.back().push_back(line);
        }
    }
    return pages;
}

// Pages through the viewer, checking every page against the text.
void page_through(TmuxStation& station, const std::vector<std::vector<std::string>>& pages) {
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const auto& lines = pages[p];
        ASSERT_FALSE(lines.empty());
        ASSERT_LE(lines.size(), 18u);
        const bool last = p + 1 == pages.size();
        // The first line tells the new page from the last one; the prompt is
        // written after all lines.
        ASSERT_TRUE(station.wait_for(4, 10, lines[0])) << station.dump();
        ASSERT_TRUE(station.wait_for(23, 7, last ? last_page_prompt : next_page_prompt))
            << station.dump();
        const std::vector<std::string> rows = station.screen();
        ASSERT_GE(rows.size(), 24u);
        EXPECT_EQ(rows[2], std::string(10, ' ') + title);
        for (int r = 3; r <= 22; ++r) {
            const std::string& row = rows[static_cast<size_t>(r)];
            // Nothing in columns 0 to 9: no line ran past column 79.
            EXPECT_EQ(trimmed(row.substr(0, std::min<size_t>(10, row.size()))), "")
                << "row " << r << "\n"
                << station.dump();
            const size_t index = static_cast<size_t>(r - 4);
            const std::string expected = r >= 4 && index < lines.size() && !lines[index].empty()
                                             ? std::string(10, ' ') + lines[index]
                                             : std::string();
            EXPECT_EQ(row, expected) << "row " << r;
        }
        station.type(" ");
    }
}

TEST(HelpEndToEnd, ShippedHelpTextPagesThroughToTheMainMenu) {
    ScopedTempDir dir;  // a fresh directory: the help comes from beside the program
    const std::string text = read_file(std::string(VEXBENCH_SOURCE_DIR) + "/doc/VEXBENCH.HLP");
    ASSERT_FALSE(text.empty());
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    station.type("d");
    ASSERT_NO_FATAL_FAILURE(page_through(station, pages_of(text)));
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_EQ(station.row(1), std::string(10, ' ') + title);
}

TEST(HelpEndToEnd, HelpFileInTheWorkingDirectoryComesFirst) {
    ScopedTempDir dir;
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "site help line " + std::to_string(i) + "\r\n";
    write_file(dir.path() + "/VEXBENCH.HLP", text);
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    station.type("D");
    std::vector<std::string> first, second;
    for (int i = 1; i <= 18; ++i) first.push_back("site help line " + std::to_string(i));
    second = {"site help line 19", "site help line 20"};
    ASSERT_NO_FATAL_FAILURE(page_through(station, {first, second}));
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
}

}  // namespace
