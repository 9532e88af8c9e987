// The network speed and hard disk access loads as an operator meets them:
// started from the main menu in a real terminal, suspended with ESC,
// continued and stopped at the question.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

// The running count at row 10, column 15 ("1230 bytes", "57 records"), or -1
// when the row does not hold one there.
long count_shown(TmuxStation& station, const std::string& unit) {
    const std::string line = station.row(10);
    static const std::regex shape("^ {15}(\\d+) (\\w+)( .*)?$");
    std::smatch match;
    if (!std::regex_match(line, match, shape) || match[2] != unit) return -1;
    return std::stol(match[1]);
}

// Waits until the count shown is above `floor`; the count then, or -1.
long wait_for_count_above(TmuxStation& station, const std::string& unit, long floor) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const long count = count_shown(station, unit);
        if (count > floor) return count;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

std::vector<std::string> work_files() {
    std::vector<std::string> names;
    for (const std::string& name : directory_entries()) {
        if (name.rfind("TMP", 0) == 0) names.push_back(name);
    }
    return names;
}

struct LoadCase {
    const char* key;
    const char* load_type;
    const char* unit;
    const char* go_on;  // Y in one case, y in the other
    const char* stop;
};

class LoadsEndToEnd : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadsEndToEnd, RunsUntilEscContinuesOnYAndCleansUpOnN) {
    const LoadCase& c = GetParam();
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    station.type(c.key);
    ASSERT_TRUE(station.wait_for(5, 15, c.load_type)) << station.dump();
    ASSERT_TRUE(station.wait_for(16, 15, "Load starts at: ")) << station.dump();
    EXPECT_TRUE(std::regex_match(station.from(7, 15), std::regex("Using file: TMP\\d{5}")))
        << station.dump();
    EXPECT_EQ(station.from(14, 15), "Press the ESC key to suspend load.");
    const long first = wait_for_count_above(station, c.unit, 0);
    ASSERT_GT(first, 0) << station.dump();
    EXPECT_EQ(work_files().size(), 1u);

    station.press("Escape");
    ASSERT_TRUE(station.wait_for(20, 15, "Continue load? [Y/N]")) << station.dump();
    EXPECT_TRUE(station.wait_for(17, 15, "       ends at: ")) << station.dump();
    EXPECT_TRUE(
        std::regex_match(station.from(16, 15), std::regex("Load starts at: \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_TRUE(
        std::regex_match(station.from(18, 15), std::regex("         after: +\\d+\\.00 seconds\\.")))
        << station.dump();
    const long suspended = count_shown(station, c.unit);

    // Keys other than Y and N do nothing at the question.
    station.type("x");
    station.press("Space");
    station.press("Enter");
    station.press("Escape");
    station.press("F1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(station.from(20, 15), "Continue load? [Y/N]") << station.dump();
    EXPECT_EQ(count_shown(station, c.unit), suspended) << station.dump();
    EXPECT_EQ(work_files().size(), 1u);

    // A new run: the frame's rows are stamped afresh and the count goes on.
    station.type(c.go_on);
    ASSERT_GT(wait_for_count_above(station, c.unit, suspended), suspended) << station.dump();
    EXPECT_EQ(station.from(20, 15), "") << station.dump();
    EXPECT_TRUE(
        std::regex_match(station.from(16, 15), std::regex("Load starts at: \\d\\d:\\d\\d:\\d\\d")));

    station.press("Escape");
    ASSERT_TRUE(station.wait_for(20, 15, "Continue load? [Y/N]")) << station.dump();
    station.type(c.stop);
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_TRUE(work_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LoadsEndToEnd,
    ::testing::Values(LoadCase{"1", "Load type : Network Speed Load", "bytes", "y", "N"},
                      LoadCase{"2", "Load type : Hard Disk Access Load", "records", "Y", "n"}),
    [](const ::testing::TestParamInfo<LoadCase>& param_info) {
        return std::string(param_info.param.unit) == "bytes" ? "NetworkSpeed" : "DiskAccess";
    });

TEST(LoadsEndToEndDisk, KeepsItsCreationLineAndWritesTheConfiguredSize) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    station.type("2");
    ASSERT_TRUE(station.wait_for(5, 15, "Load type : Hard Disk Access Load")) << station.dump();
    EXPECT_EQ(station.from(8, 15), "Creating work file.");
    ASSERT_GT(wait_for_count_above(station, "records", 0), 0) << station.dump();
    const std::vector<std::string> files = work_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(file_size(files[0]), 102400);  // 100K, ten blocks
    station.press("Escape");
    ASSERT_TRUE(station.wait_for(20, 15, "Continue load? [Y/N]")) << station.dump();
    station.type("n");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    EXPECT_TRUE(work_files().empty());
}

}  // namespace
