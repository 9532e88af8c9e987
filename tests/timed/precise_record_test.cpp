// The precise record that a TIMED Test appends beside its reports, read back
// from the file and checked against the work that was done, on the real
// clocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"
#include "timed/timed_action.h"

namespace {

std::vector<nlohmann::json> precise_records() {
    std::vector<nlohmann::json> records;
    std::istringstream lines(read_file("VEXBENCH.JSONL"));
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

int64_t transfers_of(int32_t file_size, int32_t record_size) {
    return (file_size + record_size - 1) / record_size;
}

const char* const test_names[] = {"append", "sequential read", "sequential write", "random read",
                                  "random write"};

class PreciseRecordTest : public StationTest {
  protected:
    PreciseRecordTest() {
        set_process_number(3114);
        screen->on_empty = [](MemoryConsole&) { return int{' '}; };
    }
};

// Every figure of one test entry agrees with the work and with the others.
void expect_consistent(const nlohmann::json& test, int32_t file_size) {
    const int32_t record_size = test["record_size"];
    const int64_t transfers = transfers_of(file_size, record_size);
    const int64_t ns = test["ns"];
    const double seconds = test["seconds"];
    EXPECT_EQ(test["bytes"], transfers * record_size);
    EXPECT_GT(ns, 0);
    // Whole seconds of the calendar clock: a span of ns can show at most one
    // second more than it lasted, and never less than it lasted less one.
    EXPECT_GE(static_cast<double>(ns), (seconds - 1.0) * 1e9);
    EXPECT_LE(static_cast<double>(ns), (seconds + 1.0) * 1e9);
    EXPECT_NEAR(test["mb_per_s"].get<double>(),
                static_cast<double>(transfers * record_size) * 1000.0 / static_cast<double>(ns),
                1e-6 * test["mb_per_s"].get<double>() + 1e-9);
    EXPECT_NEAR(test["ops_per_s"].get<double>(),
                static_cast<double>(transfers) * 1e9 / static_cast<double>(ns),
                1e-6 * test["ops_per_s"].get<double>() + 1e-9);
    const nlohmann::json& latency = test["latency_ns"];
    EXPECT_GT(latency["p50"].get<int64_t>(), 0);
    EXPECT_LE(latency["p50"], latency["p90"]);
    EXPECT_LE(latency["p90"], latency["p99"]);
    EXPECT_LE(latency["p99"], latency["p999"]);
    EXPECT_LE(latency["p999"], latency["max"]);
    // No single transfer outlasts the test it belongs to.
    EXPECT_LE(latency["max"].get<int64_t>(), ns);
}

TEST_F(PreciseRecordTest, ACompleteRunHasEveryTestOfEveryRecordSize) {
    copy_text(setup_value('1'), setup_value_room, "Token ring \xe0 4 Mbit");
    use_record_sizes({512, 4096, 16384});
    screen->push_keys("two loads, \"quoted\"\r");
    constexpr int32_t file_size = 1048576;
    ASSERT_EQ(timed_test(file_size, "TMPXXXXX"), 0);
    EXPECT_EQ(screen->trimmed_from(13, 10), "");  // nothing said of the record

    const std::vector<nlohmann::json> records = precise_records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& record = records[0];
    EXPECT_EQ(record["type"], "timed");
    EXPECT_EQ(record["station"], 3114);
    EXPECT_EQ(record["setup"]["1"], "Token ring \xc3\xa0 4 Mbit");
    const nlohmann::json& timed = record["timed"];
    EXPECT_EQ(timed["load_type"], "two loads, \"quoted\"");
    EXPECT_EQ(timed["file_size"], file_size);
    EXPECT_EQ(timed["terminated"], false);
    ASSERT_EQ(timed["tests"].size(), 15u);
    const int32_t sizes[] = {512, 4096, 16384};
    for (size_t i = 0; i < 15; ++i) {
        const nlohmann::json& test = timed["tests"][i];
        SCOPED_TRACE(test.dump());
        EXPECT_EQ(test["record_size"], sizes[i / 5]);
        EXPECT_EQ(test["test"], test_names[i % 5]);
        expect_consistent(test, file_size);
    }
    // The whole seconds are those of the reports.
    const std::string report = read_file("VEXBENCH.TXT");
    char row[64];
    std::snprintf(row, sizeof row, "Append to file     :%12.1f",
                  timed["tests"][0]["seconds"].get<double>());
    EXPECT_NE(report.find(row), std::string::npos) << report;
}

TEST_F(PreciseRecordTest, ATerminatedRunKeepsWhatWasTimed) {
    use_record_sizes({4096, 512});
    screen->push_keys("load\r");
    // The third read of the work file fails: the random read's first, after
    // the sequential read's two.
    inject_faults(FaultPlan{op_read, 3, false, EIO});
    ASSERT_EQ(timed_test(8192, "TMPXXXXX"), 1);
    clear_faults();
    EXPECT_FALSE(exists("VEXBENCH.TXT"));
    EXPECT_FALSE(exists("VEXBENCH.CSV"));
    const std::vector<nlohmann::json> records = precise_records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& timed = records[0]["timed"];
    EXPECT_EQ(timed["terminated"], true);
    ASSERT_EQ(timed["tests"].size(), 3u);  // append, sequential read and write
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(timed["tests"][i]["test"], test_names[i]);
        EXPECT_EQ(timed["tests"][i]["record_size"], 4096);
        expect_consistent(timed["tests"][i], 8192);
    }
}

TEST_F(PreciseRecordTest, ARecordThatCannotBeMadeIsSkippedOneThatIsLostIsSaid) {
    use_record_sizes({512});
    // A directory under the precise file's name: the file does not open
    // and the record is skipped without a word, as a result file would be.
    screen->push_keys("\r");
    ASSERT_EQ(::mkdir("VEXBENCH.JSONL", 0755), 0);
    EXPECT_EQ(timed_test(4096, "TMPXXXXX"), 0);
    EXPECT_EQ(screen->trimmed_from(13, 10), "");
    ASSERT_EQ(::rmdir("VEXBENCH.JSONL"), 0);

    // The third text written is the record, after the two reports: it does
    // not reach the file, which the saving screen says, and the run ends in
    // error.
    screen->on_empty = nullptr;
    screen->push_keys("\r");
    inject_faults(FaultPlan{op_text_write, 3, false, EIO});
    int16_t result = -1;
    {
        struct Watch {
            static int answer(MemoryConsole& console) {
                saved() = console.trimmed_from(13, 0) + "|" + console.trimmed_from(15, 10);
                return ' ';
            }
            static std::string& saved() {
                static std::string text;
                return text;
            }
        };
        screen->on_empty = Watch::answer;
        result = timed_test(4096, "TMPXXXXX");
        clear_faults();
        EXPECT_EQ(Watch::saved(),
                  "          Cannot write: VEXBENCH.JSONL|Error occurred.  Press any key to return "
                  "to main menu.");
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file("VEXBENCH.JSONL"), "");
}

}  // namespace
