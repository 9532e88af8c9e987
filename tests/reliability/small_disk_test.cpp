// A real disk that fills up: a memory file system of a few hundred kilobytes
// mounted for the test. The writes fail as they fail on a full server disk,
// short first and then with ENOSPC, and every action must end as it says.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "helpers/check/data_base_check.h"
#include "helpers/report/result_reports.h"
#include "loads/disk_access_load.h"
#include "platform/clock.h"
#include "platform/temp_name.h"
#include "reliability/reliability_support.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"
#include "timed/result_files.h"
#include "timed/timed_action.h"

namespace {

using namespace reliability;

constexpr const char* work_file = "TMP03114";

class SmallDiskTest : public StationTest {
  protected:
    void SetUp() override {
        mount_point_ = dir.path() + "/small";
        ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0);
        if (mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=300k") != 0) {
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        }
        mounted_ = true;
        ASSERT_EQ(chdir(mount_point_.c_str()), 0);
        set_clock(&clock_);
        set_process_number(3114);
        descriptors_ = open_descriptor_count();
    }
    void TearDown() override {
        set_clock(nullptr);
        set_console_device(&*screen);
        if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "cannot leave the small disk";
        if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    }

    // Runs one action on a console of its own.
    template <typename Action>
    void run(StationConsole& console, Action action) {
        set_console_device(&console);
        set_current_case(::testing::UnitTest::GetInstance()->current_test_info()->name());
        {
            Watchdog dog(120);
            action();
        }
        set_console_device(&*screen);
        EXPECT_EQ(open_descriptor_count(), descriptors_) << "a file was left open";
        for (const std::string& name : directory_entries(".")) EXPECT_TRUE(lock_free(name)) << name;
    }

    // Fills what is left of the disk with a file of its own.
    void fill_disk() {
        write_file("FILLER", std::string(400 * 1024, 'f'));
        ASSERT_LT(file_size("FILLER"), 400 * 1024) << "the disk did not fill";
    }

    InstantClock clock_;
    std::string mount_point_;
    bool mounted_ = false;
    int descriptors_ = 0;
};

TEST_F(SmallDiskTest, DiskAccessLoadCannotWriteItsWorkFile) {
    StationConsole console;
    console.push_key_after_polls(10, key::escape);
    console.push_key('N');
    run(console, [] { disk_access_load(1024 * 1024); });

    EXPECT_TRUE(console.showed(10, 15, "Error occurred."));
    EXPECT_TRUE(console.showed(12, 15, "Press any key to continue."));
    EXPECT_FALSE(console.showed(20, 15, "Continue load?"))
        << "the load ran on a file it could not write";
    EXPECT_FALSE(exists(work_file)) << "the partly written work file was left behind";
    EXPECT_TRUE(directory_entries(".").empty());
}

TEST_F(SmallDiskTest, TimedTestIsTerminatedAndSavesNothing) {
    use_record_sizes({16384});
    StationConsole console;
    console.push_keys("full disk\r");
    int16_t result = -1;
    run(console, [&result] { result = timed_test(1024 * 1024, "TMPXXXXX"); });

    EXPECT_EQ(result, 1);
    const Screen last = console.last_key_screen();
    EXPECT_EQ(last.from(14, 40), "*** Test Terminated ***") << last.text();
    EXPECT_EQ(last.from(20, 10), "Error occurred.  Press any key to return to main menu.");
    // The precise file may keep the terminated run, when it fits.
    for (const std::string& name : directory_entries(".")) {
        EXPECT_EQ(name, "VEXBENCH.JSONL") << "a work file or a result file is left";
    }
}

// On a full disk the build runs to its end and shows the totals it worked
// out, then says that the files are incomplete. What it leaves is shorter
// than its header's totals, and the load refuses it as a build that did not
// finish, rather than running on it.
TEST_F(SmallDiskTest, BuildRunsToItsEndAndTheLoadRefusesWhatItLeft) {
    StationConsole builder;
    int16_t built = -1;
    run(builder, [&built] { built = build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 4); });
    EXPECT_EQ(built, 3);
    const Screen summary = builder.last_key_screen();
    EXPECT_EQ(summary.from(16, 10), "Error occurred.  The data base files are incomplete.");
    EXPECT_EQ(summary.from(14, 10).substr(0, 36), "VEXBENCH.IDX  contains    615 record");
    EXPECT_EQ(summary.from(15, 10).substr(0, 36), "VEXBENCH.DAT  contains   4273 record");
    EXPECT_EQ(summary.from(17, 10), "Press any key for main menu.");
    const long index_length = file_size("VEXBENCH.IDX"), data_length = file_size("VEXBENCH.DAT");
    EXPECT_LT(index_length + data_length, 157696 + 632404)
        << "everything fitted: the disk is too large";
    const DataBaseCheck check = check_data_base("VEXBENCH.IDX", "VEXBENCH.DAT");
    EXPECT_TRUE(check.unreadable || check.violation_count > 0)
        << "a data base that did not fit counts as sound";
    std::printf(
        "[  small   ] build of 4 levels on 300 KB: index %ld of 157696 bytes, data %ld of 632404 "
        "bytes\n",
        index_length, data_length);

    StationConsole loader;
    loader.push_key(' ');
    int16_t loaded = -1;
    run(loader, [&loaded] { loaded = data_base_load("VEXBENCH.IDX", "VEXBENCH.DAT"); });
    EXPECT_EQ(loaded, 3);
    const Screen end = loader.last_key_screen();
    const std::string short_file = index_length < 157696 ? "VEXBENCH.IDX" : "VEXBENCH.DAT";
    EXPECT_EQ(end.from(14, 10), "The data base build did not finish: " + short_file) << end.text();
    EXPECT_EQ(end.from(16, 10), "Press any key to see main menu.") << end.text();
    EXPECT_EQ(end.from(10, 10), "") << "the load ran on it";
    EXPECT_EQ(file_size("VEXBENCH.IDX"), index_length)
        << "the load changed the index file's length";
    EXPECT_EQ(file_size("VEXBENCH.DAT"), data_length) << "the load changed the data file's length";
}

// A report appended to a disk that fills up in the middle of it must not
// leave part of a report behind: the result file stays as it was.
TEST_F(SmallDiskTest, AReportThatDoesNotFitLeavesTheResultFileAsItWas) {
    // A file whose last page has only a few bytes free, then a full disk.
    std::string earlier(4096 - 40, 'x');
    earlier += "\r\n";
    write_file("VEXBENCH.TXT", earlier);
    write_file("VEXBENCH.CSV", earlier);
    fill_disk();

    TimedTestRow rows[1] = {{16384, {1, 2, 3, 4, 5}, 15, {}}};
    StationConsole console;
    int16_t text_result = -1, csv_result = -1;
    run(console, [&] {
        text_result = save_text_results(rows, 1, 1024 * 1024, "full disk", 15.0);
        csv_result = save_csv_results(rows, 1, 1024 * 1024, "full disk", 15.0);
    });
    // Each report that did not fit is named where its file's line stood.
    EXPECT_EQ(text_result, 1);
    EXPECT_EQ(csv_result, 1);
    const Screen shown = screen_of(console);
    EXPECT_EQ(shown.from(10, 10), "Cannot write: VEXBENCH.TXT") << shown.text();
    EXPECT_EQ(shown.from(12, 10), "Cannot write: VEXBENCH.CSV") << shown.text();
    for (const char* name : {"VEXBENCH.TXT", "VEXBENCH.CSV"}) {
        const std::string now = read_file(name);
        EXPECT_TRUE(now == earlier)
            << name << ": " << now.size() - earlier.size()
            << " bytes of a report were left behind it: \"" << now.substr(earlier.size()) << "\"";
    }
    // Once there is room again the next report follows the earlier text whole.
    unlink("FILLER");
    StationConsole again;
    run(again,
        [&rows] { EXPECT_EQ(save_csv_results(rows, 1, 1024 * 1024, "room again", 15.0), 0); });
    const ResultFile csv = parse_result_file(read_file("VEXBENCH.CSV").substr(earlier.size()));
    EXPECT_EQ(csv.runs.size(), 1u);
    EXPECT_TRUE(csv.warnings.empty());
}

// A setup file that cannot be written on a full disk is reported, and the
// values still count as not saved.
TEST_F(SmallDiskTest, ASetupThatDoesNotFitIsReportedAndStaysUnsaved) {
    fill_disk();
    std::snprintf(setup_value('0'), setup_value_room, "%s", "Full disk");
    setup_saved = 0;
    StationConsole console;
    int16_t result = -1;
    run(console, [&result] { result = save_setup().result; });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(console.showed(22, 10, "Cannot write: VEXBENCH.ARG"))
        << console.last_key_screen().text();
    EXPECT_EQ(setup_saved, 0);
}

}  // namespace
