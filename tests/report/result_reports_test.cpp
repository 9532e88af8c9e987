// Reading result files back, as the report page does.
#include "report/result_reports.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both report builders print these values. One time serves every test of every size, so the
// expected totals follow from it: with the defaults a record total is 5 * 2.0 = 10.0, and the
// whole run over three sizes takes 30.0.
struct Sample {
    std::string lan = "Office LAN", load = "4 stations, \"DB\" load", evaluator = "Ann", comment;
    long file_size = 1048576;
    std::vector<long> sizes = {512, 4096, 16384};
    double seconds = 2.0;  // every test of every record size
};

// Runs once, over a finished report: the builders write bare line feeds, and a second pass would
// put another carriage return before each.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The format attribute needs this separate declaration, because GCC does not take it in this place
// on a definition. The buffer cuts a result at 127 characters, so names and comments are joined as
// strings and do not pass through here.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// The order sets the row index of the parsed times, so seconds[4] is Random write. The factor 5 in
// both builders' totals is the number of these labels.
const char* labels[] = {"Append to file", "Sequential read", "Sequential write", "Random read", "Random write"};

// A CSV report laid out as the program appends it.
std::string csv_report(const Sample& s) {
    std::string r = "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\n\n";
    r += "\"LAN  Name: \",\"" + s.lan + "\"\n";
    r += "\"Test Type: \",\"LAN Benchmark TIMED Test\"\n";
    // Quotes and commas inside a value go in as they are, with no doubling or escape.
    r += "\"Load Type: \",\"" + s.load + "\"\n";
    r += "\"Evaluator: \",\"" + s.evaluator + "\"\n";
    r += "\"Comment  : \",\"" + s.comment + "\"\n";
    r += "\"File size: \"," + std::to_string(s.file_size) + ",\" bytes\"\n\n";
    r += printed("\n\"%-19s:\"", "Record size (bytes)");
    for (long size : s.sizes) r += printed(",%6ld", size);
    for (const char* l : labels) {
        r += printed("\n\"%-19s:\"", l);
        for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", s.seconds);
    }
    r += printed("\n\"%-19s:\"", "  Record totals");
    for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", 5 * s.seconds);
    r += printed("\n\n\"%-19s:\"", "Total time") +
         printed(",%6.1f\n\n\n", 5 * s.seconds * static_cast<double>(s.sizes.size()));
    return crlf(r);
}

// The division drops any remainder, so only whole units survive being read back: 4096 gives 4
// Kbytes, but 1536 would give 1 Kbytes.
std::string long_form(long size) {
    if (size < 1024) return printed("%4ld bytes", size);
    if (size >= 1048576) return printed("%4ld Mbytes", size / 1048576);
    return printed("%4ld Kbytes", size / 1024);
}

std::string text_report(const Sample& s) {
    std::string r = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====\n\n";
    r += "LAN  Name: " + s.lan + "\nTest Type: LAN Benchmark TIMED Test\nLoad Type: " + s.load +
         "\nEvaluator: " + s.evaluator + "\nComment  : " + s.comment + "\n";
    r += "File size: " + long_form(s.file_size) + "\n\n";
    r += printed("%-19s:", "Record size (bytes)");
    for (long size : s.sizes) r += printed("%12s", long_form(size).c_str());
    for (const char* l : labels) {
        r += printed("\n%-19s:", l);
        for (size_t i = 0; i < s.sizes.size(); ++i) r += printed("%12.1f", s.seconds);
    }
    r += printed("\n%-19s:", "  Total");
    for (size_t i = 0; i < s.sizes.size(); ++i) r += printed("%12.1f", 5 * s.seconds);
    r += printed("\n\n%-19s: ", "Total test time") +
         printed("%6.1f seconds\n\n\n\n", 5 * s.seconds * static_cast<double>(s.sizes.size()));
    return crlf(r);
}

TEST(ResultReports, ReadsCsvReportsWithUnescapedQuotesAndCommas) {
    Sample first;
    Sample second;
    second.load = "none";
    // The quote followed by a comma looks like the end of a CSV field, yet the whole text must
    // come back.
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
    // The text form says 1 Mbytes, which must be read back as bytes.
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
    // Removes one comma with its cell, which leaves two times for three record sizes.
    missing_column.erase(missing_column.find(",   2.0"), 7);
    std::string eight_plus = csv_report([] {
        Sample n;
        // One size more than the eight that the first test reads without a warning.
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
        EXPECT_NE(file.warnings[0].message.find("line 22"), std::string::npos) << file.warnings[0].message;
    }
}

TEST(ResultReports, EmptyAndForeignFilesGiveNoRuns) {
    EXPECT_TRUE(parse_result_file("").runs.empty());
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    const ResultFile foreign = parse_result_file(std::string("\0\1\2garbage\r\nmore", 17));
    EXPECT_TRUE(foreign.runs.empty());
    EXPECT_EQ(foreign.warnings.size(), 1u);
}

}  // namespace
