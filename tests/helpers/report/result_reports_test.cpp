// Reading result files back, as the report page does.
#include "helpers/report/result_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/report/line_reader.h"
#include "report_fixtures.h"

namespace {

using fixtures::csv_report;
using fixtures::Sample;
using fixtures::text_report;

TEST(ResultReports, ReadsCsvReportsWithUnescapedQuotesAndCommas) {
    Sample first;
    Sample second;
    second.load = "none";
    second.comment = "after \"tuning\", retry";
    second.sizes = {1, 2, 3, 512, 1000, 4096, 8192, 16384};
    second.seconds = 12.0;
    const ResultFile file = parse_result_file(csv_report(first) + csv_report(second));
    ASSERT_EQ(file.runs.size(), 2u);
    EXPECT_TRUE(file.warnings.empty());
    const TimedRun& a = file.runs[0];
    EXPECT_EQ(a.lan_name, "Office LAN");
    EXPECT_EQ(a.load_type, "4 stations, \"DB\" load");
    EXPECT_EQ(a.comment, "");
    EXPECT_EQ(a.file_size, 1048576);
    EXPECT_EQ(a.record_sizes, (std::vector<int64_t>{512, 4096, 16384}));
    EXPECT_DOUBLE_EQ(a.total_time, 30.0);
    EXPECT_EQ(a.first_line, 1);
    const TimedRun& b = file.runs[1];
    EXPECT_EQ(b.comment, "after \"tuning\", retry");
    EXPECT_EQ(b.record_sizes.size(), 8u);
    EXPECT_DOUBLE_EQ(b.seconds[4][7], 12.0);
    EXPECT_DOUBLE_EQ(b.record_totals[0], 60.0);
}

TEST(ResultReports, ReadsTextReportsAndMixedFiles) {
    Sample s;
    s.sizes = {512};
    // When the text and CSV result files are one file it holds both forms.
    const ResultFile file = parse_result_file(text_report(s) + csv_report(s));
    ASSERT_EQ(file.runs.size(), 2u);
    EXPECT_TRUE(file.warnings.empty());
    EXPECT_EQ(file.runs[0].format, TimedRun::Format::text);
    EXPECT_EQ(file.runs[0].file_size, 1048576);
    EXPECT_EQ(file.runs[0].record_sizes, (std::vector<int64_t>{512}));
    EXPECT_DOUBLE_EQ(file.runs[0].total_time, 10.0);
    EXPECT_EQ(file.runs[1].format, TimedRun::Format::csv);
}

TEST(ResultReports, SkipsDamagedReportsWithTheirLine) {
    Sample s;
    const std::string good = csv_report(s);
    struct Case {
        const char* what;
        std::string damaged;
        int warning_line;  // line of the damaged report where it went wrong
    };
    std::string cut = good.substr(0, good.size() / 2);  // partly written
    std::string bad_number = good;
    bad_number.replace(bad_number.find("   2.0"), 6, "   x.0");
    std::string missing_column = good;
    missing_column.erase(missing_column.find(",   2.0"), 7);
    std::string eight_plus = csv_report([] {
        Sample n;
        n.sizes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        return n;
    }());
    const std::vector<Case> cases = {
        {"cut short", cut, 0},
        {"not a number", bad_number, 12},
        {"a column missing", missing_column, 12},
        {"nine record sizes", eight_plus, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged report stands between two good ones.
        const ResultFile file = parse_result_file(good + c.damaged + "\r\n" + good);
        EXPECT_EQ(file.runs.size(), 2u);
        ASSERT_EQ(file.warnings.size(), 1u);
        if (c.warning_line > 0) {
            EXPECT_EQ(file.warnings[0].line, 21 + c.warning_line);
        }
        EXPECT_NE(file.warnings[0].message.find("line 22"), std::string::npos)
            << file.warnings[0].message;
    }
}

TEST(ResultReports, EmptyAndForeignFilesGiveNoRuns) {
    EXPECT_TRUE(parse_result_file("").runs.empty());
    const ResultFile foreign = parse_result_file(std::string("\0\1\2garbage\r\nmore", 17));
    EXPECT_TRUE(foreign.runs.empty());
    EXPECT_EQ(foreign.warnings.size(), 1u);
}

// What a scanner read, for comparing two readings of one file.
std::string summary(const ResultFile& file) {
    std::string text;
    for (const TimedRun& run : file.runs)
        text += "run " + std::to_string(run.first_line) + " " + run.load_type + " " +
                std::to_string(run.record_sizes.size()) + " " + std::to_string(run.total_time) +
                "\n";
    for (const PreciseTimed& timed : file.precise)
        text += "timed " + std::to_string(timed.origin.line) + "\n";
    for (const LoadRecord& load : file.loads)
        text += "load " + std::to_string(load.origin.line) + "\n";
    for (const ReportWarning& warning : file.warnings)
        text += "warning " + std::to_string(warning.line) + " " + warning.message + "\n";
    return text;
}

// A file as the station finds it on the server: reports of both forms, a
// damaged one, records, text between them, every line end in CR LF.
std::string mixed_file() {
    Sample s;
    Sample cut;
    cut.load = "cut";
    const std::string damaged = csv_report(cut).substr(0, 300);
    return csv_report(s) + "a note\r\n" + text_report(s) + damaged + "\r\n" +
           fixtures::timed_record(s, "ws1", "2026-12-24T10:00:00Z") + csv_report(s) +
           fixtures::load_record(1, "ws2", "2026-12-24T09:59:00Z", {5, 6, 7});
}

TEST(ResultReports, ReadingPieceByPieceGivesWhatTheWholeFileGives) {
    const std::string file = mixed_file();
    const std::string whole = summary(parse_result_file(file));
    ASSERT_NE(whole.find("timed"), std::string::npos) << whole;
    ASSERT_NE(whole.find("load"), std::string::npos) << whole;
    // Every size of piece splits some line, and some CR from its LF.
    for (size_t piece : {1, 2, 3, 7, 64, 4096}) {
        SCOPED_TRACE(piece);
        ResultScanner scanner;
        for (size_t at = 0; at < file.size(); at += piece)
            scanner.add(std::string_view(file).substr(at, piece));
        EXPECT_EQ(summary(scanner.finish()), whole);
    }
}

// A station that lost its connection in the middle of a report leaves it
// without a line end; the next report is appended to the same line. So is
// a report appended to a file whose last line an editor left unended.
TEST(ResultReports, AReportBehindALineWithoutItsEndIsFound) {
    Sample s;
    const std::string csv = csv_report(s), text = text_report(s);
    struct Case {
        const char* what;
        std::string file;
        size_t runs;
        size_t warnings;
    };
    const Case cases[] = {
        {"a CSV report cut in a number", csv.substr(0, csv.find("   2.0") + 4) + csv, 1, 1},
        {"a text report cut in its header", text.substr(0, 120) + text, 1, 1},
        {"a CSV report behind a text report cut short", text.substr(0, 300) + csv, 1, 1},
        {"a note without its line end", "notes of the run" + csv + csv, 2, 1},
        {"a whole report without its closing line ends", csv.substr(0, csv.size() - 6) + text, 2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResultFile file = parse_result_file(c.file);
        EXPECT_EQ(file.runs.size(), c.runs);
        EXPECT_EQ(file.warnings.size(), c.warnings) << summary(file);
        if (!file.runs.empty()) {
            EXPECT_DOUBLE_EQ(file.runs.back().total_time, 30.0);
        }
    }
}

// A line no report has: 16 Mbytes of zero bytes from a server that lost
// the file's end, a JSON record that long. Only its end is kept, where a
// title may follow.
TEST(ResultReports, AnOverlongLineIsSkippedAndItsEndLookedAt) {
    Sample s;
    const std::string zeros(longest_line + 10, '\0');
    ResultFile file = parse_result_file(csv_report(s) + zeros + csv_report(s));
    EXPECT_EQ(file.runs.size(), 2u);
    ASSERT_EQ(file.warnings.size(), 1u) << summary(file);
    EXPECT_EQ(file.warnings[0].line, 22);
    EXPECT_EQ(file.warnings[0].message, "text outside a report is skipped");

    std::string record = fixtures::load_record(2, "ws", "2026-12-24T10:00:00Z", {1});
    record.insert(record.find("\"counts\":[1") + 10, std::string(longest_line, ' '));
    file = parse_result_file(csv_report(s) + record + csv_report(s));
    EXPECT_EQ(file.runs.size(), 2u);
    EXPECT_TRUE(file.loads.empty());
    ASSERT_EQ(file.warnings.size(), 1u) << summary(file);
    EXPECT_EQ(file.warnings[0].line, 22);
    EXPECT_EQ(file.warnings[0].message, "a JSON record longer than 16 Mbytes is skipped");
}

// A file damaged on every line keeps a thousand warnings and the count of
// the rest, not a warning for each of its lines.
TEST(ResultReports, AFileDamagedThroughoutKeepsAThousandWarnings) {
    std::string file;
    for (int line = 0; line < 5000; ++line) file += "{\"type\":\"memo\"}\nnote\n";
    const ResultFile read = parse_result_file(file + fixtures::csv_report(Sample{}));
    EXPECT_EQ(read.runs.size(), 1u);
    ASSERT_EQ(read.warnings.size(), most_warnings + 1);
    EXPECT_EQ(read.warnings[999].line, 1000);
    EXPECT_EQ(read.warnings.back().line, 10000);
    EXPECT_EQ(read.warnings.back().message, "9000 more warnings up to this line are not shown");
}

// A Ctrl-Z ends a DOS text file's data. Something behind it was appended by
// a program that did not take the mark away, and is named.
TEST(ResultReports, ACtrlZEndsTheDataAndWhatFollowsIsNamed) {
    Sample s;
    ResultFile file = parse_result_file(csv_report(s) + "\x1a");
    EXPECT_EQ(file.runs.size(), 1u);
    EXPECT_TRUE(file.warnings.empty());
    file = parse_result_file(csv_report(s) + "\x1a\r\n" + csv_report(s));
    EXPECT_EQ(file.runs.size(), 1u);
    ASSERT_EQ(file.warnings.size(), 1u);
    EXPECT_EQ(file.warnings[0].line, 22);
    EXPECT_NE(file.warnings[0].message.find("Ctrl-Z"), std::string::npos);
}

}  // namespace
