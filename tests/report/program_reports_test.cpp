// Result files as the program itself writes them, read back for the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "report/report_page.h"
#include "report/result_reports.h"
#include "report/result_set.h"
#include "setup/setup_table.h"
#include "support/test_support.h"
#include "timed/result_files.h"

namespace {

// Saves made-up TIMED Test figures through save_text_results and save_csv_results, parses the
// files and compares what comes back with the same figures. rows_of depends only on the SavedRun,
// so save and expect_runs both call it and agree without passing rows between them. The LAN name
// reaches the files through the setup values, not through an argument, so a test sets it with
// copy_text_value before it calls save.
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
            // With base 1 the first size gets 1, 2, 3, 4 and 5 seconds, 15 in all, and the second
            // gets 2 to 6, 20 in all. Neighbouring tests and sizes always differ, so a reader that
            // swaps rows or columns is caught.
            row.times[t] = run.base + static_cast<double>(t) + static_cast<double>(c);
            row.total += row.times[t];
        }
        total += row.total;
        rows.push_back(row);
    }
    return rows;
}

void copy_text_value(char key, const char* text) {
    // A text longer than the setup value's room is cut and still ends in a null.
    std::snprintf(setup_value(key), setup_value_room, "%s", text);
}

class ProgramReports : public StationTest {
  protected:
    // Saves the runs through the program's own result-file code.
    void save(const std::vector<SavedRun>& runs) {
        // The text form is written before the CSV form for each run, an order the single-file test
        // relies on.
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
        // Stops this helper before the loop indexes file.runs, which would run past the end if
        // runs were lost.
        ASSERT_EQ(file.runs.size(), runs.size());
        // The message is built only when the check fails, so warnings[0] is never read from an
        // empty list.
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
                // The parsed run is indexed by test and then by size, the saved rows by size and
                // then by test.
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
    // The load types cover plain text, quotes with commas and markup, and an empty text.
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
    // The quotes and angle brackets must arrive on the page as entities, having first survived the
    // CSV file's own quoting.
    EXPECT_NE(page.find("<td>4 x &quot;DB&quot;, 2 x disk, &lt;loud&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"number\">60.0</td>"), std::string::npos);   // 15 + 20 + 25
    EXPECT_NE(page.find("<td class=\"number\">510.0</td>"), std::string::npos);  // 5 x 100 + 10
}

TEST_F(ProgramReports, OneFileHoldingBothFormsReadsAsBoth) {
    copy_text_value('1', "Bench \"LAN\", floor 2");
    // Both setup values name the same file, so the two save functions append to it in turn.
    copy_text_value('9', "RESULTS.ALL");
    copy_text_value('A', "RESULTS.ALL");
    const std::vector<SavedRun> runs = {{"one", {512}, 2}};
    save(runs);
    const ResultFile file = parse_result_file(read_file("RESULTS.ALL"));
    ASSERT_EQ(file.runs.size(), 2u);
    EXPECT_EQ(file.runs[0].format, TimedRun::Format::text);
    EXPECT_EQ(file.runs[1].format, TimedRun::Format::csv);
    // Both forms hold 2 + 3 + 4 + 5 + 6 = 20 seconds.
    EXPECT_DOUBLE_EQ(file.runs[0].total_time, file.runs[1].total_time);
}

}  // namespace
