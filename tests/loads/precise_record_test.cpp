// The precise records that the loads and the data base build append, read
// back from the file the program wrote and checked against the work done.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/loads_test_support.h"
#include "loads/network_speed_load.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

std::vector<nlohmann::json> precise_records() {
    std::vector<nlohmann::json> records;
    std::istringstream lines(read_file("VEXBENCH.JSONL"));
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

class PreciseLoadRecordTest : public StationTest {
  protected:
    PreciseLoadRecordTest() { set_process_number(3114); }
};

// What every load record keeps: its run, its count and how the figures
// agree with each other.
void expect_load_record(const nlohmann::json& record, int load, int run, int64_t count) {
    SCOPED_TRACE(record.dump().substr(0, 400));
    EXPECT_EQ(record["type"], "load");
    EXPECT_EQ(record["station"], 3114);
    const nlohmann::json& figures = record["load"];
    EXPECT_EQ(figures["load"], load);
    EXPECT_EQ(figures["run"], run);
    EXPECT_EQ(figures["count"], count);
    const int64_t ns = figures["ns"];
    EXPECT_GT(ns, 0);
    EXPECT_NEAR(figures["per_s"].get<double>(),
                static_cast<double>(count) * 1e9 / static_cast<double>(ns),
                1e-6 * figures["per_s"].get<double>() + 1e-9);
    const nlohmann::json& latency = figures["latency_ns"];
    EXPECT_LE(latency["p50"], latency["p90"]);
    EXPECT_LE(latency["p90"], latency["p99"]);
    EXPECT_LE(latency["p99"], latency["p999"]);
    EXPECT_LE(latency["p999"], latency["max"]);
    EXPECT_LE(latency["max"].get<int64_t>(), ns);
    if (count > 0) {
        EXPECT_GT(latency["p50"].get<int64_t>(), 0);
    }
    // Every step counted falls in one of the run's intervals.
    const nlohmann::json& samples = figures["samples"];
    EXPECT_EQ(samples["interval_s"], 1);
    int64_t counted = 0;
    for (const auto& n : samples["counts"]) counted += n.get<int64_t>();
    EXPECT_EQ(counted, count);
    EXPECT_GE(samples["counts"].size(), 1u);
    // The run lasted at most as many whole intervals as the samples hold.
    EXPECT_LE(static_cast<double>(ns), 1e9 * static_cast<double>(samples["counts"].size()));
}

TEST_F(PreciseLoadRecordTest, EveryRunOfTheNetworkLoadHasItsOwnRecord) {
    script_runs(*screen, {{25, 'Y'}, {12, 'N'}});
    // Two writes fail in the first run, one read in the second.
    inject_faults(FaultPlan{op_write, 3, false, EIO});
    EXPECT_EQ(network_speed_load(), 0);
    clear_faults();
    const auto records = precise_records();
    ASSERT_EQ(records.size(), 2u);
    expect_load_record(records[0], 1, 1, 25);
    expect_load_record(records[1], 1, 2, 12);
    EXPECT_EQ(records[0]["load"]["write_errors"], 1);
    EXPECT_EQ(records[0]["load"]["read_errors"], 0);
    EXPECT_EQ(records[1]["load"]["write_errors"], 0);
    // The screen's counts go on across runs; each record has its run's.
    EXPECT_EQ(screen->trimmed_from(10, 15), "30 bytes  Errors: 0 read  1 write");
}

TEST_F(PreciseLoadRecordTest, TheDiskLoadCountsItsRecordsAndReadErrors) {
    script_runs(*screen, {{40, 'N'}});
    // The work file is written, then its reads fail from the fifth on.
    inject_faults(FaultPlan{op_read, 5, true, EIO});
    EXPECT_EQ(disk_access_load(102400), 0);
    clear_faults();
    const auto records = precise_records();
    ASSERT_EQ(records.size(), 1u);
    expect_load_record(records[0], 2, 1, 40);
    EXPECT_EQ(records[0]["load"]["read_errors"], 36);
}

TEST_F(PreciseLoadRecordTest, ALoadThatCannotOpenItsFileSaysSoAndRecordsNothing) {
    copy_text(setup_value('6'), setup_value_room, "NODIR/TMPXXXXX");
    screen->push_key(' ');
    EXPECT_EQ(network_speed_load(), 1);
    screen->push_key(' ');
    EXPECT_EQ(disk_access_load(102400), 1);
    EXPECT_FALSE(exists("VEXBENCH.JSONL"));
}

TEST_F(PreciseLoadRecordTest, TheDataBaseLoadAndTheBuildRecordTheirWork) {
    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    script_runs(*screen, {{60, 'Y'}, {5, 'N'}});
    ASSERT_EQ(data_base_load("VEXBENCH.IDX", "VEXBENCH.DAT"), 0);

    const auto records = precise_records();
    ASSERT_EQ(records.size(), 3u);
    const nlohmann::json& build = records[0];
    EXPECT_EQ(build["type"], "build");
    const nlohmann::json& made = build["build"];
    EXPECT_EQ(made["levels"], 2);
    EXPECT_EQ(made["nodes"], 9);
    EXPECT_EQ(made["records"], 65);
    EXPECT_EQ(made["bytes"], 2560 + 9620);
    EXPECT_EQ(made["completed"], true);
    EXPECT_GT(made["ns"].get<int64_t>(), 0);
    EXPECT_NEAR(made["mb_per_s"].get<double>(),
                (2560.0 + 9620.0) * 1000.0 / made["ns"].get<double>(), 1e-6);

    for (int run = 1; run <= 2; ++run) {
        const nlohmann::json& record = records[static_cast<size_t>(run)];
        expect_load_record(record, 3, run, run == 1 ? 60 : 5);
        const nlohmann::json& load = record["load"];
        // The line's counts of the pass: reads and updates are record
        // accesses, and none of them nor the index updates is more than the
        // iterations.
        EXPECT_LE(load["reads"].get<int64_t>() + load["updates"].get<int64_t>() +
                      load["index_updates"].get<int64_t>(),
                  load["count"].get<int64_t>());
        EXPECT_EQ(load["lock_refusals"], 0);
        EXPECT_EQ(load["lock_wait_ns"], 0);
        EXPECT_TRUE(load["lock_warning"].is_null());
    }
    // The first pass's line, as the screen showed it at its end.
    const nlohmann::json& first = records[1]["load"];
    EXPECT_GT(first["index_updates"].get<int64_t>(), 0);
}

TEST_F(PreciseLoadRecordTest, ABuildThatCannotCreateItsFilesIsRecordedAsNotCompleted) {
    screen->push_key(' ');
    EXPECT_EQ(build_data_base("VEXBENCH.IDX", "NODIR/VEXBENCH.DAT", 3), 1);
    const auto records = precise_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["build"]["completed"], false);
    EXPECT_EQ(records[0]["build"]["nodes"], 0);
    EXPECT_EQ(records[0]["build"]["bytes"], 0);
}

}  // namespace
