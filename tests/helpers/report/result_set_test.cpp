// Putting a run's reports and its precise record together: what belongs to
// one run is shown once, with both its whole seconds and its precise figures.
#include "helpers/report/result_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/latin1_text.h"
#include "report_fixtures.h"

namespace {

using fixtures::Sample;

ResultSet combined(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<NamedResultFile> named;
    for (const auto& [name, contents] : files) named.push_back({name, parse_result_file(contents)});
    return combine_results(std::move(named));
}

// Each run as "pieces: load type", the pieces as c (CSV), t (text), p
// (precise) with their lines.
std::vector<std::string> runs_of(const ResultSet& set) {
    std::vector<std::string> runs;
    for (const CombinedRun& run : set.runs) {
        std::string text;
        for (const RunPiece& piece : run.pieces)
            text += (piece.kind == RunPiece::Kind::csv    ? "c"
                     : piece.kind == RunPiece::Kind::text ? "t"
                                                          : "p") +
                    std::to_string(piece.line);
        runs.push_back(text + ": " + run.load_type);
    }
    return runs;
}

Sample sample(const char* load, double seconds = 0.0, long file_size = 1048576) {
    Sample s;
    s.load = load;
    s.seconds = seconds;
    s.file_size = file_size;
    return s;
}

std::string records(const std::vector<Sample>& samples) {
    std::string text;
    for (const Sample& s : samples) text += fixtures::timed_record(s, "ws", "2026-12-24T10:00:00Z");
    return text;
}

TEST(ResultSet, AReportAndItsRecordMakeOneRun) {
    // With the default setup on a local disk every figure is 0.0: two runs
    // of the same load agree in everything, and go together in file order.
    const Sample a = sample("none"), b = sample("none"), other = sample("2 disk loads", 1.0);
    const std::string csv =
        fixtures::csv_report(a) + fixtures::csv_report(other) + fixtures::csv_report(b);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"CSV reports and their records",
         {{"R.CSV", csv}, {"R.JSONL", records({a, other, b})}},
         {"c1p1: none", "c22p2: 2 disk loads", "c43p3: none"}},
        {"records in another order",
         {{"R.CSV", csv}, {"R.JSONL", records({other, a, b})}},
         {"c1p2: none", "c22p1: 2 disk loads", "c43p3: none"}},
        {"the text and the CSV reports of each run",
         {{"R.CSV", csv},
          {"R.TXT", fixtures::text_report(a) + fixtures::text_report(other)},
          {"R.JSONL", records({a, other, b})}},
         {"c1t1p1: none", "c22t22p2: 2 disk loads", "c43p3: none"}},
        {"a report without a record, a record without a report",
         {{"R.CSV", csv}, {"R.JSONL", records({a, sample("not saved", 3.0)})}},
         {"c1p1: none", "p2: not saved", "c22: 2 disk loads", "c43: none"}},
        {"records only", {{"R.JSONL", records({a, other})}}, {"p1: none", "p2: 2 disk loads"}},
        {"reports only", {{"R.CSV", csv}}, {"c1: none", "c22: 2 disk loads", "c43: none"}},
        {"figures that differ",
         {{"R.CSV", fixtures::csv_report(a)}, {"R.JSONL", records({sample("none", 1.0)})}},
         {"p1: none", "c1: none"}},
        {"file sizes that differ",
         {{"R.CSV", fixtures::csv_report(a)}, {"R.JSONL", records({sample("none", 0.0, 2097152)})}},
         {"p1: none", "c1: none"}},
        // The text report gives 1500000 bytes as its whole Mbytes.
        {"a file size in the text report's whole units",
         {{"R.TXT", fixtures::text_report(sample("none", 0.0, 1500000))},
          {"R.JSONL", records({sample("none", 0.0, 1500000)})}},
         {"t1p1: none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runs_of(combined(c.files)), c.runs);
    }
}

TEST(ResultSet, ATerminatedRunStandsAmongTheOthersWithoutAReport) {
    const Sample a = sample("none"), b = sample("none");
    Sample cut = sample("none");
    const std::string jsonl =
        fixtures::timed_record(a, "ws", "2026-12-24T10:00:00Z") +
        fixtures::timed_record(cut, "ws", "2026-12-24T10:10:00Z", {.terminated = true}) +
        fixtures::timed_record(b, "ws", "2026-12-24T10:20:00Z");
    const ResultSet set = combined(
        {{"R.CSV", fixtures::csv_report(a) + fixtures::csv_report(b)}, {"R.JSONL", jsonl}});
    // The terminated record agrees with b's report in every figure, yet it
    // never had one: b's report goes with b's record.
    EXPECT_EQ(runs_of(set), (std::vector<std::string>{"c1p1: none", "p2: none", "c22p3: none"}));
    EXPECT_TRUE(set.runs[1].terminated);
    EXPECT_EQ(*set.runs[2].start, *set.runs[1].start + 600);
}

// A record reaches the files by two roads (the file beside the reports and
// a copy of it, or a line appended twice): its id says it is one record,
// shown once, where it was first read.
TEST(ResultSet, ARecordWhoseIdWasSeenIsShownOnce) {
    const Sample a = sample("none"), b = sample("2 disk loads", 1.0);
    const std::string first = fixtures::timed_record(a, "ws", "2026-12-24T10:00:00Z");
    const std::string second = fixtures::timed_record(b, "ws", "2026-12-24T10:10:00Z");
    const std::string load = fixtures::load_record(1, "ws", "2026-12-24T10:00:00Z", {1, 2});
    const std::string build = fixtures::build_record("ws", "2026-12-24T09:00:00Z");
    const std::string all = first + load + second + build;
    // The same run again under an id of its own is another run.
    const std::string again = fixtures::timed_record(a, "ws", "2026-12-24T10:00:00Z");
    std::string upper_case = first;
    for (size_t at = upper_case.find("\"id\":\"") + 6; upper_case[at] != '"'; ++at)
        upper_case[at] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(upper_case[at])));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> runs;
        size_t loads, builds;
    };
    const Case cases[] = {
        {"a file and its copy",
         {{"R.JSONL", all}, {"copy/R.JSONL", all}},
         {"p1: none", "p3: 2 disk loads"},
         1,
         1},
        {"lines appended twice", {{"R.JSONL", all + all}}, {"p1: none", "p3: 2 disk loads"}, 1, 1},
        {"the copy first, with a report",
         {{"copy.JSONL", second + first}, {"R.CSV", fixtures::csv_report(a)}, {"R.JSONL", all}},
         {"p1: 2 disk loads", "c1p2: none"},
         1,
         1},
        {"an id in capitals", {{"R.JSONL", first + upper_case}}, {"p1: none"}, 0, 0},
        {"the same figures under another id",
         {{"R.JSONL", first + again}},
         {"p1: none", "p2: none"},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResultSet set = combined(c.files);
        EXPECT_EQ(runs_of(set), c.runs);
        EXPECT_EQ(set.loads.size(), c.loads);
        EXPECT_EQ(set.builds.size(), c.builds);
        EXPECT_TRUE(set.warnings.empty());
    }
}

TEST(ResultSet, TextsBecomeUtf8AndRecordsGiveTheirExactFigures) {
    Sample latin = sample("caf\xe9");
    latin.lan = "B\xfcro";
    Sample utf8 = sample("caf\xc3\xa9");
    utf8.lan = "B\xc3\xbcro";
    utf8.file_size = 1048576;
    // The report's 8-bit bytes and the record's UTF-8 name the same load.
    ResultSet set = combined(
        {{"R.CSV", fixtures::csv_report(latin)},
         {"R.JSONL", fixtures::timed_record(utf8, "h\xc3\xb6st", "2026-12-24T10:00:00Z")}});
    ASSERT_EQ(runs_of(set), (std::vector<std::string>{"c1p1: caf\xc3\xa9"}));
    const CombinedRun& run = set.runs[0];
    EXPECT_EQ(run.lan_name, "B\xc3\xbcro");
    EXPECT_EQ(run.host, "h\xc3\xb6st");
    EXPECT_EQ(run.station, 4711);
    EXPECT_TRUE(run.has_report);
    ASSERT_TRUE(run.precise.has_value());
    EXPECT_EQ((*run.precise)[4][2].ns, 7000000);  // (1 + 4 + 2) ms

    // A station whose terminal gave UTF-8 left UTF-8 in its report: the
    // record tells, and its texts are shown.
    set = combined({{"R.CSV", fixtures::csv_report(utf8)},
                    {"R.JSONL", fixtures::timed_record(utf8, "ws", "2026-12-24T10:00:00Z")}});
    EXPECT_EQ(runs_of(set), (std::vector<std::string>{"c1p1: caf\xc3\xa9"}));
    // Without a record the report's bytes are Latin-1.
    set = combined({{"R.CSV", fixtures::csv_report(utf8)}});
    EXPECT_EQ(runs_of(set), (std::vector<std::string>{"c1: caf\xc3\x83\xc2\xa9"}));
}

TEST(ResultSet, Utf8IsKeptAndOtherBytesAreLatin1) {
    EXPECT_EQ(utf8_of_latin1("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(as_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(as_utf8("caf\xe9!"), "caf\xc3\xa9!");
    // An overlong form, a surrogate and a cut sequence are no UTF-8.
    EXPECT_EQ(as_utf8("\xc0\xaf"), "\xc3\x80\xc2\xaf");
    EXPECT_EQ(as_utf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");
    EXPECT_EQ(as_utf8("\xe2\x82"), "\xc3\xa2\xc2\x82");
    EXPECT_EQ(as_utf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

}  // namespace
