// The tidy outputs read back as other tools read them: the CSV by Python's
// csv module, the JSON by a JSON parser; every field against what the
// result files held.
#include "helpers/report/tidy_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "support/test_support.h"

namespace {

using fixtures::Sample;
using nlohmann::json;

// Two runs with reports and precise records, one with only a report, one
// with only a record; texts with a comma, quotes, a Latin-1 letter, a line
// break and a leading blank.
ResultSet three_runs() {
    Sample a, b, only, record_only;
    a.lan = "Floor 2, \"east\"";
    a.load = " caf\xe9, 3 stations";
    a.comment = "=1+1";
    b.load = "none";
    b.sizes = {1024};
    only.load = "old run";
    only.sizes = {512, 4096};
    only.seconds = 7.0;
    Sample a_utf8 = a;
    a_utf8.load = " caf\xc3\xa9, 3 stations";
    a_utf8.lan = "Floor 2, \"east\"";
    record_only.load = "record only";
    record_only.sizes = {1024};
    // A text of a record may hold a line break.
    record_only.comment = "two\nlines";
    const std::string jsonl =
        fixtures::timed_record(a_utf8, "ws01", "2026-12-24T10:00:00Z",
                               {.id = "0123456789ABCDEF0123456789abcdef"}) +
        fixtures::timed_record(
            b, "ws02", "2026-12-24T11:00:00Z",
            {.scale = 3.0, .fleet = fixtures::fleet("aaaabbbbccccddddeeeeffff00001111", 2, 3)}) +
        fixtures::timed_record(record_only, "ws03", "2026-12-24T12:00:00+01:00");
    std::vector<NamedResultFile> files;
    files.push_back(
        {"VEXBENCH.CSV", parse_result_file(fixtures::csv_report(a) + fixtures::csv_report(only) +
                                           fixtures::csv_report(b))});
    files.push_back({"VEXBENCH.JSONL", parse_result_file(jsonl)});
    return combine_results(std::move(files));
}

std::string run_for_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// The rows as Python's csv module reads them, each a list of its fields.
json read_by_python(const std::string& csv) {
    write_file("tidy.csv", csv);
    write_file("read.py",
               "import csv, json, sys\n"
               "with open('tidy.csv', newline='', encoding='utf-8') as f:\n"
               "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n");
    return json::parse(run_for_output("python3 read.py 2>&1"), nullptr, false);
}

bool python_present() {
    return std::system("python3 -c 'import csv' >/dev/null 2>&1") == 0;
}

class TidyOutput : public ::testing::Test {
  protected:
    ScopedTempDir dir;
};

TEST_F(TidyOutput, CsvReadsBackInPythonWithEveryField) {
    if (!python_present()) GTEST_SKIP() << "no python3 (scripts/install-deps.sh installs it)";
    const std::string csv = tidy_csv(three_runs());
    // One line end throughout: CR LF behind every row.
    size_t bare = 0;
    for (size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1))
        if (at == 0 || csv[at - 1] != '\r') ++bare;
    EXPECT_EQ(bare, 5u);  // the line break inside the quoted comment of run 4's five rows

    const json rows = read_by_python(csv);
    ASSERT_TRUE(rows.is_array()) << csv;
    // The header, then 5 tests x (3 + 2 + 1 + 1) record sizes.
    ASSERT_EQ(rows.size(), 1u + 5 * 7);
    std::vector<std::string> header;
    for (const char* column : tidy_columns) header.push_back(column);
    EXPECT_EQ(rows[0].get<std::vector<std::string>>(), header);
    auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (size_t r = 1; r < rows.size(); ++r) ASSERT_EQ(rows[r].size(), header.size()) << r;

    // Run 1, sequential write (test 2) at 4096 bytes (column 1): the report's
    // texts, the record's figures.
    const json& row = rows[1 + 2 * 3 + 1];
    EXPECT_EQ(row[column("run")], "1");
    EXPECT_EQ(row[column("source")], "VEXBENCH.CSV:1; VEXBENCH.JSONL:1");
    EXPECT_EQ(row[column("id")], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(row[column("time")], "2026-12-24T10:00:00Z");
    EXPECT_EQ(row[column("host")], "ws01");
    EXPECT_EQ(row[column("station")], "4711");
    EXPECT_EQ(row[column("version")], "2.0");
    EXPECT_EQ(row[column("lan_name")], "Floor 2, \"east\"");
    EXPECT_EQ(row[column("load_type")], " caf\xc3\xa9, 3 stations");
    EXPECT_EQ(row[column("comment")], "=1+1");
    EXPECT_EQ(row[column("file_size")], "1048576");
    EXPECT_EQ(row[column("status")], "complete");
    for (const char* empty : {"fleet_run", "fleet_phase", "load_stations", "fleet_plan"})
        EXPECT_EQ(row[column(empty)], "") << empty;
    EXPECT_EQ(row[column("test")], "Sequential write");
    EXPECT_EQ(row[column("record_size")], "4096");
    EXPECT_EQ(row[column("seconds")], "2");
    // (1 + 2 + 1) ms for 1 Mbyte in 256 records.
    EXPECT_EQ(row[column("ns")], "4000000");
    EXPECT_EQ(row[column("bytes")], "1048576");
    EXPECT_DOUBLE_EQ(std::stod(row[column("mb_per_s")].get<std::string>()), 262.144);
    EXPECT_DOUBLE_EQ(std::stod(row[column("ops_per_s")].get<std::string>()), 64000.0);
    EXPECT_EQ(row[column("p50_ns")], "6000");
    EXPECT_EQ(row[column("p999_ns")], "54000");
    EXPECT_EQ(row[column("max_ns")], "120000");

    // Run 2 has only its report: whole seconds and empty fields.
    const json& old = rows[1 + 5 * 3 + 4 * 2 + 1];
    EXPECT_EQ(old[column("run")], "2");
    EXPECT_EQ(old[column("test")], "Random write");
    EXPECT_EQ(old[column("record_size")], "4096");
    EXPECT_EQ(old[column("seconds")], "7");
    for (const char* empty : {"id", "time", "host", "station", "version", "fleet_run", "ns",
                              "bytes", "mb_per_s", "ops_per_s", "p50_ns"})
        EXPECT_EQ(old[column(empty)], "") << empty;

    // Run 3, a phase of a fleet run: its fleet in every row.
    const json& phase = rows[1 + 5 * 3 + 5 * 2 + 4];
    EXPECT_EQ(phase[column("run")], "3");
    EXPECT_EQ(phase[column("test")], "Random write");
    EXPECT_EQ(phase[column("fleet_run")], "aaaabbbbccccddddeeeeffff00001111");
    EXPECT_EQ(phase[column("fleet_phase")], "2");
    EXPECT_EQ(phase[column("load_stations")], "3");
    EXPECT_EQ(phase[column("fleet_plan")], "3 load stations");

    // Run 4, the record without a report: its time in UTC, the line break
    // in its comment kept.
    const json& last = rows.back();
    EXPECT_EQ(last[column("run")], "4");
    EXPECT_EQ(last[column("time")], "2026-12-24T11:00:00Z");
    EXPECT_EQ(last[column("comment")], "two\nlines");
    EXPECT_EQ(last[column("source")], "VEXBENCH.JSONL:3");
}

TEST_F(TidyOutput, JsonHoldsTheSameRowsAsTheCsv) {
    const ResultSet results = three_runs();
    const json rows = json::parse(tidy_json(results), nullptr, false);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 35u);
    const json& row = rows[2 * 3 + 1];
    EXPECT_EQ(row["run"], 1);
    EXPECT_EQ(row["load_type"], " caf\xc3\xa9, 3 stations");
    EXPECT_EQ(row["lan_name"], "Floor 2, \"east\"");
    EXPECT_EQ(row["ns"], 4000000);
    EXPECT_DOUBLE_EQ(row["mb_per_s"].get<double>(), 262.144);
    EXPECT_EQ(row["p99_ns"], 30000);
    EXPECT_EQ(row["id"], "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(row["fleet_run"].is_null());
    const json& phase = rows[5 * 3 + 5 * 2 + 4];
    EXPECT_EQ(phase["fleet_phase"], 2);
    EXPECT_EQ(phase["load_stations"], 3);
    const json& old = rows[5 * 3 + 4 * 2 + 1];
    EXPECT_EQ(old["seconds"], 7.0);
    EXPECT_TRUE(old["ns"].is_null());
    EXPECT_TRUE(old["host"].is_null());
    // The keys in the columns' order, every row all of them.
    for (const auto& each : nlohmann::ordered_json::parse(tidy_json(results))) {
        std::vector<std::string> keys;
        for (const auto& item : each.items()) keys.push_back(item.key());
        ASSERT_EQ(keys, std::vector<std::string>(tidy_columns.begin(), tidy_columns.end()));
    }
}

}  // namespace
