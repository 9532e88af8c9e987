// Result files as the program itself writes them, read back for the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "helpers/report/report_page.h"
#include "helpers/report/result_reports.h"
#include "helpers/report/result_set.h"
#include "helpers/report/tidy_output.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "results/action_records.h"
#include "results/record_json.h"
#include "results/record_schema.h"
#include "results/run_recorder.h"
#include "setup/setup_table.h"
#include "support/test_support.h"
#include "timed/result_files.h"

namespace {

struct SavedRun {
    const char* load_type;
    std::vector<int32_t> sizes;
    double base;  // seconds of the first test at the first size
};

// One TIMED Test's figures: each test and size gets its own number of seconds.
std::vector<TimedTestRow> rows_of(const SavedRun& run, double& total) {
    std::vector<TimedTestRow> rows;
    total = 0;
    for (size_t c = 0; c < run.sizes.size(); ++c) {
        TimedTestRow row{run.sizes[c], {}, 0, {}};
        for (int t = 0; t < timed_test_count; ++t) {
            row.times[t] = run.base + static_cast<double>(t) + static_cast<double>(c);
            row.total += row.times[t];
        }
        total += row.total;
        rows.push_back(row);
    }
    return rows;
}

// What the precise record gets of each test: test t at column c of a run
// took (t + c + 1) ms on the monotonic clock for the whole file, its single
// transfers 1 µs x (t + 1) at the median.
constexpr int32_t first_start = 1798113743;  // 2026-12-24T12:02:23Z
void add_figures(std::vector<TimedTestRow>& rows) {
    for (size_t c = 0; c < rows.size(); ++c)
        for (int t = 0; t < timed_test_count; ++t) {
            TestFigures& figures = rows[c].figures[t];
            figures.start = first_start + static_cast<int32_t>(5 * c) + t;
            figures.ns = (t + static_cast<int64_t>(c) + 1) * 1000000;
            figures.transfers = 1048576 / rows[c].record_size;
            const int64_t p50 = 1000 * (t + 1);
            figures.latency = {p50, 2 * p50, 5 * p50, 9 * p50, 20 * p50 + static_cast<int64_t>(c)};
        }
}

void copy_text_value(char key, const char* text) {
    std::snprintf(setup_value(key), setup_value_room, "%s", text);
}

class ProgramReports : public StationTest {
  protected:
    // Saves the runs through the program's own result-file code.
    void save(const std::vector<SavedRun>& runs) {
        for (const SavedRun& run : runs) {
            double total = 0;
            const auto rows = rows_of(run, total);
            save_text_results(rows.data(), static_cast<int>(rows.size()), 1048576, run.load_type,
                              total);
            save_csv_results(rows.data(), static_cast<int>(rows.size()), 1048576, run.load_type,
                             total);
        }
    }
    static void expect_runs(const ResultFile& file, const std::vector<SavedRun>& runs,
                            TimedRun::Format format) {
        ASSERT_EQ(file.runs.size(), runs.size());
        EXPECT_TRUE(file.warnings.empty()) << file.warnings[0].message;
        for (size_t r = 0; r < runs.size(); ++r) {
            const TimedRun& read = file.runs[r];
            double total = 0;
            const auto rows = rows_of(runs[r], total);
            EXPECT_EQ(read.format, format);
            EXPECT_EQ(read.load_type, runs[r].load_type);
            EXPECT_EQ(read.lan_name, "Bench \"LAN\", floor 2");
            EXPECT_EQ(read.file_size, 1048576);
            ASSERT_EQ(read.record_sizes.size(), rows.size());
            for (size_t c = 0; c < rows.size(); ++c) {
                // The text form gives whole units; these sizes are whole.
                EXPECT_EQ(read.record_sizes[c], rows[c].record_size);
                for (int t = 0; t < timed_test_count; ++t)
                    EXPECT_DOUBLE_EQ(read.seconds[t][c], rows[c].times[t]);
                EXPECT_DOUBLE_EQ(read.record_totals[c], rows[c].total);
            }
            EXPECT_DOUBLE_EQ(read.total_time, total);
        }
    }
};

TEST_F(ProgramReports, BothResultFilesReadBackWithEveryFigure) {
    copy_text_value('1', "Bench \"LAN\", floor 2");
    const std::vector<SavedRun> runs = {
        {"none", {512, 4096, 16384}, 1},
        {"4 x \"DB\", 2 x disk, <loud>", {1, 2, 512, 1024, 2048, 4096, 8192, 16384}, 10},
        {"", {16384}, 100},
    };
    save(runs);
    expect_runs(parse_result_file(read_file("VEXBENCH.CSV")), runs, TimedRun::Format::csv);
    expect_runs(parse_result_file(read_file("VEXBENCH.TXT")), runs, TimedRun::Format::text);

    std::vector<NamedResultFile> files;
    files.push_back({"VEXBENCH.CSV", parse_result_file(read_file("VEXBENCH.CSV"))});
    const std::string page = render_report_page(combine_results(std::move(files)));
    EXPECT_NE(page.find("<td>4 x &quot;DB&quot;, 2 x disk, &lt;loud&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"number\">60.0</td>"), std::string::npos);   // 15 + 20 + 25
    EXPECT_NE(page.find("<td class=\"number\">510.0</td>"), std::string::npos);  // 5 x 100 + 10
}

TEST_F(ProgramReports, OneFileHoldingBothFormsReadsAsBoth) {
    copy_text_value('1', "Bench \"LAN\", floor 2");
    copy_text_value('9', "RESULTS.ALL");
    copy_text_value('A', "RESULTS.ALL");
    const std::vector<SavedRun> runs = {{"one", {512}, 2}};
    save(runs);
    const ResultFile file = parse_result_file(read_file("RESULTS.ALL"));
    ASSERT_EQ(file.runs.size(), 2u);
    EXPECT_EQ(file.runs[0].format, TimedRun::Format::text);
    EXPECT_EQ(file.runs[1].format, TimedRun::Format::csv);
    EXPECT_DOUBLE_EQ(file.runs[0].total_time, file.runs[1].total_time);
}

// The records the program appends beside its reports are read by their
// real fields: each joins its run's two reports, the terminated run (which
// has no report) stands between them, and every figure is the one written.
TEST_F(ProgramReports, ThePreciseRecordsTheProgramWritesJoinTheirReports) {
    copy_text_value('0', "Jos\xe9");
    const std::vector<SavedRun> runs = {{"none", {512, 4096}, 1},
                                        {"2 x \"DB\"", {16384, 16384}, 3}};
    std::vector<std::vector<TimedTestRow>> saved;
    for (const SavedRun& run : runs) {
        double total = 0;
        std::vector<TimedTestRow> rows = rows_of(run, total);
        add_figures(rows);
        save({run});
        ASSERT_EQ(save_precise_results(rows.data(), static_cast<int>(rows.size()), 1048576,
                                       run.load_type, false),
                  0);
        saved.push_back(rows);
        if (saved.size() == 1) {
            // A run terminated in its second test: the first is timed.
            std::vector<TimedTestRow> cut = rows_of({"cut", {512}, 5}, total);
            add_figures(cut);
            for (int t = 1; t < timed_test_count; ++t) cut[0].times[t] = -1.0;
            ASSERT_EQ(save_precise_results(cut.data(), 1, 1048576, "cut", true), 0);
        }
    }
    ASSERT_TRUE(exists("VEXBENCH.JSONL"));

    std::vector<NamedResultFile> files;
    for (const char* name : {"VEXBENCH.CSV", "VEXBENCH.TXT", "VEXBENCH.JSONL"}) {
        files.push_back({name, parse_result_file(read_file(name))});
        EXPECT_TRUE(files.back().file.warnings.empty())
            << name << ": " << files.back().file.warnings[0].message;
    }
    const ResultSet set = combine_results(std::move(files));
    ASSERT_EQ(set.runs.size(), 3u);
    char host[256];
    host_name(host, sizeof host);
    for (const CombinedRun& run : set.runs) {
        EXPECT_EQ(run.host, host);
        EXPECT_EQ(run.station, process_number());
        EXPECT_EQ(run.version, program_version());
        EXPECT_EQ(run.evaluator, "Jos\xc3\xa9");  // the setup's Latin-1 as UTF-8
        ASSERT_TRUE(run.precise.has_value());
    }
    const CombinedRun& cut = set.runs[1];
    EXPECT_EQ(cut.load_type, "cut");
    EXPECT_TRUE(cut.terminated);
    EXPECT_FALSE(cut.has_report);
    EXPECT_TRUE((*cut.precise)[0][0].present);
    EXPECT_FALSE((*cut.precise)[1][0].present);
    EXPECT_DOUBLE_EQ(cut.total_time, 5.0);

    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(runs[r].load_type);
        const CombinedRun& run = set.runs[r == 0 ? 0 : 2];
        // Both reports and the record make the run.
        ASSERT_EQ(run.pieces.size(), 3u);
        EXPECT_EQ(run.pieces[2].kind, RunPiece::Kind::precise);
        EXPECT_FALSE(run.terminated);
        EXPECT_EQ(run.load_type, runs[r].load_type);
        EXPECT_EQ(run.start, first_start);
        const std::vector<TimedTestRow>& rows = saved[r];
        ASSERT_EQ(run.record_sizes.size(), rows.size());
        for (size_t c = 0; c < rows.size(); ++c)
            for (int t = 0; t < timed_test_count; ++t) {
                const TestFigures& written = rows[c].figures[t];
                const PreciseFigures& read = (*run.precise)[t][c];
                ASSERT_TRUE(read.present);
                EXPECT_DOUBLE_EQ(read.seconds, rows[c].times[t]);
                EXPECT_EQ(read.ns, written.ns);
                EXPECT_EQ(read.bytes, written.transfers * rows[c].record_size);
                ASSERT_TRUE(read.mb_per_s && read.ops_per_s && read.latency);
                EXPECT_DOUBLE_EQ(*read.mb_per_s, 1048576e3 / static_cast<double>(written.ns));
                EXPECT_DOUBLE_EQ(*read.ops_per_s, static_cast<double>(written.transfers) * 1e9 /
                                                      static_cast<double>(written.ns));
                EXPECT_EQ(read.latency->p50, written.latency.p50);
                EXPECT_EQ(read.latency->max, written.latency.max);
            }
    }
    // The same record size twice is two columns, each with its own figures.
    EXPECT_EQ((*set.runs[2].precise)[0][1].latency->max, 20001);
    // The tidy rows carry the record's own rates.
    EXPECT_NE(tidy_csv(set).find(",1048576,1048.576,2048000,"), std::string::npos);
}

// Every field of the program's own record stands in the tidy rows of its
// run under the record's name and of the record's kind (a number stays a
// number, an integer an integer): the record's own fields and its timed
// object's in every row of the run, each test's in the row of its test and
// record size. Whatever fields the program's records carry, now or later.
TEST_F(ProgramReports, TheTidyRowsHoldEveryFieldOfTheRecordsAsTheRecordHasIt) {
    copy_text_value('1', "Bench \"LAN\", floor 2");
    const std::vector<SavedRun> runs = {{"none", {512, 4096}, 1}, {"2 x \"DB\"", {16384}, 3}};
    for (const SavedRun& run : runs) {
        double total = 0;
        std::vector<TimedTestRow> rows = rows_of(run, total);
        add_figures(rows);
        save({run});
        ASSERT_EQ(save_precise_results(rows.data(), static_cast<int>(rows.size()), 1048576,
                                       run.load_type, false),
                  0);
    }
    std::vector<NamedResultFile> files;
    for (const char* name : {"VEXBENCH.CSV", "VEXBENCH.JSONL"})
        files.push_back({name, parse_result_file(read_file(name))});
    const ResultSet set = combine_results(std::move(files));
    ASSERT_EQ(set.runs.size(), 2u);
    const nlohmann::json rows = nlohmann::json::parse(tidy_json(set));

    // Equal in value and kind, objects field by field; a field of an
    // object the row has may stand beside others the record lacks.
    std::function<void(const nlohmann::json&, const nlohmann::json&, const std::string&)> same;
    same = [&](const nlohmann::json& written, const nlohmann::json& exported,
               const std::string& path) {
        if (written.is_object()) {
            ASSERT_TRUE(exported.is_object()) << path;
            for (const auto& [name, value] : written.items()) {
                ASSERT_TRUE(exported.contains(name)) << path + name;
                same(value, exported[name], path + name + ".");
            }
            return;
        }
        EXPECT_EQ(exported.type_name(), std::string(written.type_name())) << path;
        EXPECT_EQ(exported.type(), written.type()) << path;
        EXPECT_EQ(exported, written) << path;
    };
    const std::string jsonl = read_file("VEXBENCH.JSONL");
    size_t first_row = 0, checked = 0;
    for (size_t from = 0, r = 0; from < jsonl.size(); ++r) {
        const size_t end = jsonl.find('\n', from);
        const nlohmann::json record = nlohmann::json::parse(jsonl.substr(from, end - from));
        from = end + 1;
        SCOPED_TRACE("record " + std::to_string(r + 1));
        const nlohmann::json& tests = record["timed"]["tests"];
        const size_t columns = tests.size() / 5;
        for (size_t e = 0; e < tests.size(); ++e) {
            // The record lists record size by record size; the rows go
            // test by test.
            const nlohmann::json& row = rows[first_row + (e % 5) * columns + e / 5];
            EXPECT_EQ(row["run"], r + 1);
            for (const auto& [name, value] : record.items())
                if (name != "type" && name != "timed") same(value, row[name], name + ".");
            for (const auto& [name, value] : record["timed"].items())
                if (name != "tests") same(value, row[name], "timed." + name + ".");
            same(tests[e], row, "tests[" + std::to_string(e) + "].");
            ++checked;
        }
        first_row += tests.size();
    }
    EXPECT_EQ(checked, 15u);
    EXPECT_EQ(first_row, rows.size());
}

// A load station's run as the program records it: the recorder counts its
// steps, and `window` of them fall between the test station's word that
// the TIMED Test begins and its word that it has ended.
void record_load_run(int load, int64_t window) {
    auto recorder = std::make_unique<RunRecorder>();
    recorder->start();
    for (int step = 0; step < 40; ++step) recorder->step();
    recorder->open_window();
    for (int64_t step = 0; step < window; ++step) recorder->step();
    recorder->close_window();
    for (int step = 0; step < 20; ++step) recorder->step();
    recorder->finish();
    LoadRun run;
    run.load = load;
    run.run = 1;
    run.count = recorder->steps();
    run.start_time = first_start;
    run.counts = {{"read_errors", 0}};
    if (load == 1) run.counts.push_back({"write_errors", 0});
    run.bytes = run.count * (load == 1 ? 2 : 1025);
    run.file_size = load == 1 ? 1 : 1048576;
    run.file_name = "TMP00001";
    ActionOutcome outcome;
    append_load_record(outcome, *recorder, run, setup_values());
}

// A scaling run of a fleet as the program records it: each phase's TIMED
// Test and its load stations' runs with their windows, every record marked
// with its phase. The records meet the schema, and each phase's applied
// load is the sum of its stations' window rates as they wrote them, in the
// tidy rows and on the page's charts.
TEST_F(ProgramReports, AScalingRunAsTheProgramRecordsItIsDrawnAgainstTheLoadApplied) {
    const std::string fleet_run = "00112233445566778899aabbccddeeff";
    const int loads[] = {2, 1, 2};  // the load stations' loads, in the order they join
    struct Extras {
        ~Extras() { set_record_extras(nullptr); }
    } forget_extras;
    for (int phase = 0; phase < 4; ++phase) {
        const std::string plan = std::to_string(phase) + " load stations";
        set_record_extras(
            {{"fleet",
              {{"run", fleet_run}, {"phase", phase}, {"load_stations", phase}, {"plan", plan}}}});
        for (int station = 0; station < phase; ++station)
            record_load_run(loads[station], 100 * (station + 1));
        double total = 0;
        std::vector<TimedTestRow> rows = rows_of({"", {512, 4096}, 1.0 + phase}, total);
        add_figures(rows);
        ASSERT_EQ(save_precise_results(rows.data(), static_cast<int>(rows.size()), 1048576,
                                       plan.c_str(), false),
                  0);
    }
    set_record_extras(nullptr);
    if (const std::string missing = record_validator_missing(); missing.empty()) {
        const SchemaVerdict verdict = validate_record_file("VEXBENCH.JSONL");
        EXPECT_EQ(verdict.status, 0) << verdict.output;
    } else {
        std::printf("the records are not held to the schema: %s\n", missing.c_str());
    }

    // What each phase's stations applied, from the records as written.
    std::map<int, std::map<int, double>> applied;  // [phase][load]
    const std::string jsonl = read_file("VEXBENCH.JSONL");
    for (size_t from = 0; from < jsonl.size();) {
        const size_t end = jsonl.find('\n', from);
        const nlohmann::json record = nlohmann::json::parse(jsonl.substr(from, end - from));
        from = end + 1;
        if (record["type"] != "load") continue;
        const nlohmann::json& window = record["load"]["window"];
        EXPECT_GE(window["count"].get<int64_t>(), 100);
        applied[record["fleet"]["phase"].get<int>()][record["load"]["load"].get<int>()] +=
            window["per_s"].get<double>();
    }
    ASSERT_EQ(applied.size(), 3u);

    std::vector<NamedResultFile> files;
    files.push_back({"VEXBENCH.JSONL", parse_result_file(jsonl)});
    ASSERT_TRUE(files[0].file.warnings.empty()) << files[0].file.warnings[0].message;
    const ResultSet set = combine_results(std::move(files));
    ASSERT_EQ(set.runs.size(), 4u);
    ASSERT_EQ(set.loads.size(), 6u);
    const nlohmann::json rows = nlohmann::json::parse(tidy_json(set));
    ASSERT_EQ(rows.size(), 40u);
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        const nlohmann::json& row = rows[static_cast<size_t>(10 * phase)];
        EXPECT_EQ(row["fleet"]["phase"], phase);
        EXPECT_TRUE(row["applied_unknown"].is_null());
        double all = 0;
        for (int load = 1; load <= 3; ++load) {
            const double sum = applied[phase][load];
            EXPECT_DOUBLE_EQ(row["applied_load_" + std::to_string(load) + "_per_s"].get<double>(),
                             sum);
            all += sum;
        }
        EXPECT_DOUBLE_EQ(row["applied_per_s"].get<double>(), all);
    }
    // Loads 1 and 2: the charts against the sum of all their steps, every
    // phase on each line.
    const std::string page = render_report_page(set);
    const size_t chart = page.find("<figure class=\"chart\" id=\"applied-0\"");
    ASSERT_NE(chart, std::string::npos);
    const std::string figure = page.substr(chart, page.find("</figure>", chart) - chart);
    EXPECT_NE(figure.find(">all loads applied (steps a second, different kinds summed)</text>"),
              std::string::npos);
    size_t lines = 0;
    for (size_t at = figure.find("<polyline"); at != std::string::npos;
         at = figure.find("<polyline", at + 1)) {
        const size_t points = figure.find("points=\"", at) + 8;
        const std::string list = figure.substr(points, figure.find('"', points) - points);
        EXPECT_EQ(std::count(list.begin(), list.end(), ','), 4) << list;
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
}

}  // namespace
