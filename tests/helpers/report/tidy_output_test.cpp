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
#include <utility>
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

// The rows as Python's csv module reads them, each a list of its fields.
json read_by_python(const std::string& csv) {
    write_file("tidy.csv", csv);
    write_file("read.py",
               "import csv, json, sys\n"
               "with open('tidy.csv', newline='', encoding='utf-8') as f:\n"
               "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n");
    return json::parse(command_output("python3 read.py 2>&1").output, nullptr, false);
}

// The fields of each row of RFC 4180 text, quoted fields taken whole.
std::vector<size_t> fields_per_row(const std::string& csv) {
    std::vector<size_t> rows;
    size_t fields = 1;
    bool quoted = false;
    for (size_t at = 0; at < csv.size(); ++at) {
        const char c = csv[at];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            ++fields;
        } else if (!quoted && c == '\n') {
            rows.push_back(fields);
            fields = 1;
        }
    }
    return rows;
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
    // No record adds a field: the known columns alone.
    EXPECT_EQ(rows[0].get<std::vector<std::string>>(), header);
    auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (size_t r = 1; r < rows.size(); ++r) ASSERT_EQ(rows[r].size(), header.size()) << r;

    // Run 1, sequential write (test 2) at 4096 bytes (column 1): the report's
    // texts, the record's figures, under the record's names.
    const json& row = rows[1 + 2 * 3 + 1];
    const std::pair<const char*, const char*> fields[] = {
        {"run", "1"},
        {"source", "VEXBENCH.CSV:1; VEXBENCH.JSONL:1"},
        {"id", "0123456789abcdef0123456789abcdef"},
        {"time", "2026-12-24T10:00:00Z"},
        {"host", "ws01"},
        {"station", "4711"},
        {"version", "2.0"},
        {"setup.0", "Ann"},
        {"setup.1", "Floor 2, \"east\""},
        {"setup.2", "=1+1"},
        {"setup.3", "1M 512 4K 16K"},
        {"setup.A", "VEXBENCH.CSV"},
        {"load_type", " caf\xc3\xa9, 3 stations"},
        {"file_size", "1048576"},
        {"terminated", "false"},
        {"fleet.run", ""},
        {"fleet.plan", ""},
        {"test", "sequential write"},
        {"record_size", "4096"},
        {"seconds", "2"},
        // (1 + 2 + 1) ms for 1 Mbyte in 256 records.
        {"ns", "4000000"},
        {"bytes", "1048576"},
        {"latency_ns.p50", "6000"},
        {"latency_ns.p999", "54000"},
        {"latency_ns.max", "120000"},
    };
    for (const auto& [name, value] : fields) EXPECT_EQ(row[column(name)], value) << name;
    EXPECT_DOUBLE_EQ(std::stod(row[column("mb_per_s")].get<std::string>()), 262.144);
    EXPECT_DOUBLE_EQ(std::stod(row[column("ops_per_s")].get<std::string>()), 64000.0);

    // Run 2 has only its report: the setup's three texts, the whole
    // seconds, and empty fields for what only a record gives.
    const json& old = rows[1 + 5 * 3 + 4 * 2 + 1];
    EXPECT_EQ(old[column("run")], "2");
    EXPECT_EQ(old[column("test")], "random write");
    EXPECT_EQ(old[column("record_size")], "4096");
    EXPECT_EQ(old[column("seconds")], "7");
    EXPECT_EQ(old[column("setup.0")], "Ann");
    EXPECT_EQ(old[column("terminated")], "false");
    for (const char* empty : {"id", "time", "host", "station", "version", "setup.3", "fleet.run",
                              "ns", "bytes", "mb_per_s", "ops_per_s", "latency_ns.p50"})
        EXPECT_EQ(old[column(empty)], "") << empty;

    // Run 3, a phase of a fleet run: its fleet in every row.
    const json& phase = rows[1 + 5 * 3 + 5 * 2 + 4];
    EXPECT_EQ(phase[column("run")], "3");
    EXPECT_EQ(phase[column("test")], "random write");
    EXPECT_EQ(phase[column("fleet.run")], "aaaabbbbccccddddeeeeffff00001111");
    EXPECT_EQ(phase[column("fleet.phase")], "2");
    EXPECT_EQ(phase[column("fleet.load_stations")], "3");
    EXPECT_EQ(phase[column("fleet.plan")], "3 load stations");
    // Its load stations' records were not read: what they applied is
    // unknown, and said so.
    EXPECT_EQ(phase[column("applied_per_s")], "");
    EXPECT_EQ(phase[column("applied_load_2_per_s")], "");
    EXPECT_EQ(phase[column("applied_unknown")], "no load record of its 3 load stations was read");
    for (const char* empty : {"applied_per_s", "applied_load_1_per_s", "applied_unknown"})
        EXPECT_EQ(row[column(empty)], "") << empty;

    // Run 4, the record without a report: its time in UTC, the line break
    // in its comment kept.
    const json& last = rows.back();
    EXPECT_EQ(last[column("run")], "4");
    EXPECT_EQ(last[column("time")], "2026-12-24T11:00:00Z");
    EXPECT_EQ(last[column("setup.2")], "two\nlines");
    EXPECT_EQ(last[column("source")], "VEXBENCH.JSONL:3");
}

TEST_F(TidyOutput, JsonHoldsTheSameRowsAsTheCsvInTheRecordsKinds) {
    const ResultSet results = three_runs();
    const json rows = json::parse(tidy_json(results), nullptr, false);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 35u);
    const json& row = rows[2 * 3 + 1];
    EXPECT_EQ(row["run"], 1);
    EXPECT_EQ(row["load_type"], " caf\xc3\xa9, 3 stations");
    EXPECT_EQ(row["setup"]["1"], "Floor 2, \"east\"");
    EXPECT_EQ(row["test"], "sequential write");
    EXPECT_EQ(row["ns"], 4000000);
    EXPECT_DOUBLE_EQ(row["mb_per_s"].get<double>(), 262.144);
    EXPECT_EQ(row["latency_ns"]["p99"], 30000);
    EXPECT_EQ(row["id"], "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(row["fleet"].is_null());
    // Of the kinds the record has.
    EXPECT_TRUE(row["station"].is_number_integer());
    EXPECT_EQ(row["station"], 4711);
    EXPECT_TRUE(row["terminated"].is_boolean());
    EXPECT_TRUE(row["record_size"].is_number_integer());
    EXPECT_TRUE(row["seconds"].is_number_float());
    const json& phase = rows[5 * 3 + 5 * 2 + 4];
    EXPECT_EQ(phase["fleet"]["phase"], 2);
    EXPECT_EQ(phase["fleet"]["load_stations"], 3);
    // A run with only a report: no station number, no setup beyond its
    // three texts, a whole run.
    const json& old = rows[5 * 3 + 4 * 2 + 1];
    EXPECT_EQ(old["seconds"], 7.0);
    EXPECT_TRUE(old["ns"].is_null());
    EXPECT_TRUE(old["host"].is_null());
    EXPECT_TRUE(old["station"].is_null());
    EXPECT_TRUE(old["latency_ns"].is_null());
    EXPECT_EQ(old["setup"], json({{"0", "Ann"}, {"1", "Office LAN"}, {"2", ""}}));
    EXPECT_EQ(old["terminated"], false);
    // The keys in one order, every row all of them.
    std::vector<std::string> known;
    for (const char* column : tidy_columns) {
        const std::string name = std::string(column).substr(0, std::string(column).find('.'));
        if (known.empty() || known.back() != name) known.push_back(name);
    }
    for (const auto& each : nlohmann::ordered_json::parse(tidy_json(results))) {
        std::vector<std::string> keys;
        for (const auto& item : each.items()) keys.push_back(item.key());
        ASSERT_EQ(keys, known);
    }
}

// Each row of a fleet phase carries the load its stations applied while
// its TIMED Test was timed, per load type and in all: null where it is
// unknown, with why; 0 for the baseline and for a type no station ran.
TEST_F(TidyOutput, AFleetPhasesRowsCarryTheLoadItsStationsApplied) {
    fixtures::Sample s;
    s.sizes = {512, 4096};
    const double none = NAN;
    std::vector<NamedResultFile> files;
    files.push_back(
        {"F.JSONL",
         parse_result_file(
             fixtures::timed_record(s, "ws", "2026-12-24T09:00:00Z") +
             fixtures::scaling_run(
                 "aaaabbbbccccddddeeeeffff00001111",
                 {{}, {{1, 5000.5}}, {{1, 4000}, {3, none}}, {{1, 3000}, {3, 200}, {3, 150.25}}},
                 s))});
    const ResultSet results = combine_results(std::move(files));
    ASSERT_EQ(results.runs.size(), 5u);
    const json rows = json::parse(tidy_json(results));
    ASSERT_EQ(rows.size(), 50u);
    struct Expected {
        json all, load_1, load_2, load_3, unknown;
    };
    const Expected expected[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr},  // no fleet run
        {0.0, 0.0, 0.0, 0.0, nullptr},
        {5000.5, 5000.5, 0.0, 0.0, nullptr},
        {nullptr, 4000.0, 0.0, nullptr,
         "1 of its 2 load records has no figures of the TIMED Test's window (a record of an "
         "older version, or a run that did not span the test)"},
        {3350.25, 3000.0, 0.0, 350.25, nullptr},
    };
    for (size_t r = 0; r < 5; ++r)
        for (size_t row = 10 * r; row < 10 * r + 10; ++row) {
            SCOPED_TRACE("run " + std::to_string(r + 1) + ", row " + std::to_string(row));
            EXPECT_EQ(rows[row]["applied_per_s"], expected[r].all);
            EXPECT_EQ(rows[row]["applied_load_1_per_s"], expected[r].load_1);
            EXPECT_EQ(rows[row]["applied_load_2_per_s"], expected[r].load_2);
            EXPECT_EQ(rows[row]["applied_load_3_per_s"], expected[r].load_3);
            EXPECT_EQ(rows[row]["applied_unknown"], expected[r].unknown);
        }
    // In the CSV, behind the fleet's columns.
    const std::string csv = tidy_csv(results);
    EXPECT_NE(csv.find(",fleet.plan,applied_per_s,applied_load_1_per_s,applied_load_2_per_s,"
                       "applied_load_3_per_s,applied_unknown,load_type,"),
              std::string::npos);
    EXPECT_NE(csv.find(",3 load stations: 1 3 3,3350.25,3000,0,350.25,,"), std::string::npos);
    EXPECT_NE(csv.find(",2 load stations: 1 3,,4000,0,,\"1 of its 2 load records has no figures"),
              std::string::npos);
}

// The records gain fields: each reaches both outputs under its own name and
// of its own kind, behind the fields of its object; a run without it has
// none. A field whose name the row has already stands under its object's.
TEST_F(TidyOutput, FieldsTheRecordsAddFollowTheirObjects) {
    Sample s;
    s.sizes = {512};
    json record = json::parse(fixtures::timed_record(s, "ws01", "2026-12-24T10:00:00Z"));
    record["pid"] = 4242;
    record["seconds"] = "a field of the record's own";
    record["setup"]["5"] = 8;
    record["timed"]["mount"] = {{"source", "srv:/export"}, {"type", "nfs4"}};
    record["timed"]["ns"] = 99;
    for (json& test : record["timed"]["tests"]) {
        test["cpu_ns"] = 1234;
        test["time"] = "2026-12-24T10:00:01Z";
        test["latency_ns"]["min"] = 500;
        test["latency_ns"]["mean"] = 812.5;
        test["sizes"] = {1, 2};
    }
    Sample plain;
    plain.sizes = {512};
    std::vector<NamedResultFile> files;
    files.push_back(
        {"VEXBENCH.JSONL",
         parse_result_file(record.dump() + "\n" +
                           fixtures::timed_record(plain, "ws02", "2026-12-24T11:00:00Z"))});
    ASSERT_TRUE(files[0].file.warnings.empty()) << files[0].file.warnings[0].message;
    const ResultSet results = combine_results(std::move(files));

    const json rows = json::parse(tidy_json(results));
    ASSERT_EQ(rows.size(), 10u);
    const json& row = rows[0];
    EXPECT_EQ(row["pid"], 4242);
    EXPECT_EQ(row["setup"]["5"], 8);
    EXPECT_EQ(row["mount"], json({{"source", "srv:/export"}, {"type", "nfs4"}}));
    EXPECT_EQ(row["cpu_ns"], 1234);
    EXPECT_EQ(row["latency_ns"]["min"], 500);
    EXPECT_EQ(row["latency_ns"]["mean"], 812.5);
    EXPECT_EQ(row["sizes"], json({1, 2}));
    // The names the row has already: the known fields keep them.
    EXPECT_EQ(row["seconds"], 2.0);
    EXPECT_EQ(row["record"]["seconds"], "a field of the record's own");
    EXPECT_EQ(row["ns"], 1000000);
    EXPECT_EQ(row["timed"]["ns"], 99);
    EXPECT_EQ(row["time"], "2026-12-24T10:00:00Z");
    EXPECT_EQ(row["tests"]["time"], "2026-12-24T10:00:01Z");
    // The other run has none of them, and every key all the same.
    const json& other = rows[5];
    for (const char* key : {"pid", "mount", "cpu_ns", "sizes", "record", "timed", "tests"}) {
        EXPECT_TRUE(other.contains(key)) << key;
        EXPECT_TRUE(other[key].is_null()) << key;
    }
    EXPECT_FALSE(other["latency_ns"].contains("min"));

    // In the CSV each follows its object's columns.
    const std::string csv = tidy_csv(results);
    const std::string header = csv.substr(0, csv.find("\r\n"));
    auto at = [&](const std::string& name) {
        const size_t found = ("," + header + ",").find("," + name + ",");
        EXPECT_NE(found, std::string::npos) << name << " is not in " << header;
        return found;
    };
    EXPECT_LT(at("setup.B"), at("pid"));
    EXPECT_LT(at("pid"), at("load_type"));
    EXPECT_LT(at("terminated"), at("mount.source"));
    EXPECT_LT(at("mount.type"), at("test"));
    // The record's order of its fields ("mean" before "min").
    EXPECT_LT(at("latency_ns.max"), at("latency_ns.mean"));
    EXPECT_LT(at("latency_ns.mean"), at("latency_ns.min"));
    EXPECT_LT(at("latency_ns.min"), at("cpu_ns"));
    for (const char* name : {"record.seconds", "timed.ns", "tests.time", "sizes"}) at(name);
    // The list is one field, its JSON text; every row as long as the header.
    EXPECT_NE(csv.find(",\"[1,2]\","), std::string::npos);
    const std::vector<size_t> fields = fields_per_row(csv);
    ASSERT_EQ(fields.size(), 11u);
    for (size_t f : fields) EXPECT_EQ(f, fields[0]);
}

}  // namespace
