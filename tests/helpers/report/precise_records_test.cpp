// Reading the precise result file: records written by hand as the program
// writes them, one of each kind, and lines that are damaged in each way a
// line can be.
#include "helpers/report/precise_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/report/result_reports.h"

namespace {

// What every record begins with: its type, id, start, host and station.
std::string head(const char* type, const char* id, const char* time, const char* host,
                 int station) {
    // The text ends inside the open object, after a comma. The caller therefore adds the object
    // named by the type and the last closing brace. The values go in as they are, so one that
    // needs JSON escapes must bring them along.
    return std::string(R"({"type":")") + type + R"(","id":")" + id + R"(","time":")" + time +
           R"(","host":")" + host + R"(","station":)" + std::to_string(station) +
           R"(,"version":"2.0",)";
}

// One test of a TIMED record, its latency following from its nanoseconds.
std::string entry(const char* test, int record_size, long ns, const char* seconds = "0") {
    // Whole division stands in for the percentiles: 1000000 ns gives 1000 for p50 to p999, while
    // max keeps the full 1000000. Below 1000 ns the quotient is 0, as for the test of 5 ns, so a
    // percentile of 0 has to be readable.
    const std::string p = std::to_string(ns / 1000);
    // The rate is bytes / ns x 1000, that is millions of bytes a second: 1048576 bytes in 1000000
    // ns give 1048.576. ns must not be 0, since the quotient would then print as a word that JSON
    // does not know.
    return std::string(R"({"test":")") + test + R"(","record_size":)" +
           std::to_string(record_size) + R"(,"seconds":)" + seconds + R"(,"ns":)" +
           std::to_string(ns) + R"(,"bytes":1048576,"mb_per_s":)" +
           std::to_string(1048576e3 / static_cast<double>(ns)) + R"(,"ops_per_s":2048.5,)" +
           R"("latency_ns":{"p50":)" + p + R"(,"p90":)" + p + R"(,"p99":)" + p + R"(,"p999":)" + p +
           R"(,"max":)" + std::to_string(ns) + "}}";
}

// Joins the entries into one JSON array. A comma goes before an entry once the list holds
// something, so none leads or trails, and no entries at all give [].
std::string tests_of(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    return "[" + list + "]";
}

// The place of a name here is also its row in the figures read back: names[t] is looked for in
// figures[t]. Changing the order breaks the checks by index below.
const char* const names[] = {"append", "sequential read", "sequential write", "random read",
                             "random write"};

// A precise result file as the stations leave it: a build, a run of each
// load, a TIMED Test of three record sizes (the last two alike), a run
// terminated after two tests, one whose work file did not open, and a
// record cut short by a station that went down while it wrote.
std::string precise_file() {
    // Fifteen entries, record size by record size: the entry of test t in column c stands at 5 x c
    // + t.
    std::vector<std::string> all;
    const int sizes[] = {512, 4096, 4096};
    // Each entry has its own nanoseconds, so a figure in the wrong cell shows. Column 0 takes 1 to
    // 5 ms, column 1 takes 11 to 15 and column 2 takes 21 to 25, which also tells the two columns
    // of 4096 apart. The first entry alone has seconds of 1.0.
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 5; ++t)
            all.push_back(entry(names[t], sizes[c], 1000000L * (10 * c + t + 1),
                                c == 0 && t == 0 ? "1.0" : "0.0"));
    return head("build", "0123456789abcdef0123456789ABCDEF", "2026-12-24T09:00:00Z", "ws01", 101) +
           R"("build":{"levels":5,"nodes":4399,"records":30889,"bytes":2500000,"ns":812345678,)"
           R"("mb_per_s":3.0775,"completed":false}})"
           "\n" +
           head("load", "00000000000000000000000000000002", "2026-12-24T09:05:00Z", "ws02", 202) +
           R"("load":{"load":1,"run":1,"ns":3000000000,"count":2407,"per_s":802.3,)"
           R"("read_errors":1,"write_errors":2,"latency_ns":{"p50":1000,"p90":1500,"p99":4000,)"
           R"("p999":9000,"max":12345},"samples":{"interval_s":1,"counts":[812,790,805]}}})"
           "\n" +
           head("load", "00000000000000000000000000000003", "2026-12-24T09:05:02Z", "ws03", 0) +
           R"("load":{"load":2,"run":2,"ns":4000000000,"count":78,"read_errors":0,)"
           R"("samples":{"interval_s":2,"counts":[40,38]},"later_field":[1,2]}})"
           "\n" +
           head("load", "00000000000000000000000000000004", "2026-12-24T09:05:06Z", "ws04", 15203) +
           R"("fleet":{"run":"aaaabbbbccccddddeeeeffff00001111","phase":2,"load_stations":2},)"
           R"("load":{"load":3,"run":1,"ns":2000000000,"count":24,"per_s":12.0,)"
           R"("reads":24,"updates":12,"index_updates":6,"lock_refusals":7,)"
           R"("lock_wait_ns":350000000,"lock_warning":"Warning: byte-range locks are not kept",)"
           R"("samples":{"interval_s":1,"counts":[7,17]},)"
           R"("window":{"ns":1250000000,"count":15,"per_s":12.0,"latency_ns":{"min":10,)"
           R"("mean":83333.5,"stddev":12.5,"p50":80000,"p90":90000,"p99":99000,)"
           R"("p999":99900,"max":120000}}}})"
           "\n" +
           head("timed", "00000000000000000000000000000005", "2026-12-24T09:10:00Z", "ws05", 505) +
           R"("setup":{"0":"Ann","1":"Lab \"2\"","2":"caf\u00e9","3":"1M 512 4K 4K","A":"R.CSV"},)"
           R"("fleet":{"run":"AAAABBBBCCCCDDDDEEEEFFFF00001111","phase":0,"load_stations":0,)"
           R"("plan":"no load stations"},)"
           R"("timed":{"load_type":"3 loads","file_size":1048576,"terminated":false,"tests":)" +
           tests_of(all) + "}}\n" +
           head("timed", "00000000000000000000000000000006", "2026-12-24T09:20:00+01:00", "ws05",
                505) +
           R"("timed":{"load_type":"cut","file_size":1048576,"terminated":true,"tests":)" +
           tests_of({entry("append", 512, 150000000), entry("sequential read", 512, 5)}) + "}}\n" +
           head("timed", "00000000000000000000000000000007", "2026-12-24T09:25:00Z", "ws05", 505) +
           R"("timed":{"load_type":"no file","file_size":1048576,"terminated":true,"tests":[]}})"
           "\n" +
           head("timed", "00000000000000000000000000000008", "2026-12-24T09:30:00Z", "ws05", 505) +
           R"("timed":{"load_type":"lost","file_size":1048576,"tests":[{"record_size":5)"
           "\n";
}

// The whole file is parsed once and then checked kind by kind. Sizes and optional parts that later
// lines index or dereference are asserted first, because going on without them would read what is
// not there.
TEST(PreciseRecords, ReadsEveryKindOfRecordAsTheProgramWritesIt) {
    const ResultFile file = parse_result_file(precise_file());
    ASSERT_EQ(file.builds.size(), 1u);
    const BuildRun& build = file.builds[0];
    EXPECT_EQ(build.origin.line, 1);
    // An id is one text whatever the case of its digits.
    EXPECT_EQ(build.origin.id, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(build.origin.host, "ws01");
    EXPECT_EQ(build.origin.station, 101);
    EXPECT_EQ(build.origin.version, "2.0");
    // Seconds since 1970 in UTC: midnight of that day is 1798070400, and nine hours add 32400.
    EXPECT_EQ(build.origin.start, 1798102800);
    EXPECT_EQ(build.levels, 5);
    EXPECT_EQ(build.nodes, 4399);
    EXPECT_EQ(build.records, 30889);
    EXPECT_EQ(build.bytes, 2500000);
    EXPECT_EQ(build.ns, 812345678);
    EXPECT_DOUBLE_EQ(*build.mb_per_s, 3.0775);
    EXPECT_EQ(build.completed, false);

    ASSERT_EQ(file.loads.size(), 3u);
    const LoadRecord& network = file.loads[0];
    EXPECT_EQ(network.load, 1);
    EXPECT_EQ(network.run, 1);
    // 3 s in nanoseconds is already more than a signed 32-bit number holds, so the field has to be
    // wider.
    EXPECT_EQ(network.ns, 3000000000);
    EXPECT_EQ(network.count, 2407);
    EXPECT_DOUBLE_EQ(*network.per_s, 802.3);
    EXPECT_EQ(network.read_errors, 1);
    EXPECT_EQ(network.write_errors, 2);
    // Must be an ASSERT: the next lines go through the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(network.latency.has_value());
    EXPECT_EQ(network.latency->p50, 1000);
    EXPECT_EQ(network.latency->max, 12345);
    EXPECT_EQ(network.interval_s, 1);
    EXPECT_EQ(network.counts, (std::vector<int64_t>{812, 790, 805}));
    EXPECT_FALSE(network.lock_warning.has_value());

    // A field the reader does not know is passed over; one the record
    // leaves out is unknown.
    const LoadRecord& disk = file.loads[1];
    EXPECT_EQ(disk.load, 2);
    EXPECT_EQ(disk.run, 2);
    // 0 is a station number like another, the lowest one allowed, and must not be taken for a
    // missing station.
    EXPECT_EQ(disk.origin.station, 0);
    EXPECT_EQ(disk.interval_s, 2);
    // The reader does not work out a rate the record leaves out, though 78 steps in 4 s would give
    // 19.5.
    EXPECT_FALSE(disk.per_s.has_value());
    EXPECT_FALSE(disk.latency.has_value());
    // The record gives read_errors as 0 but has no write_errors. The missing count must stay
    // unknown and not turn into 0.
    EXPECT_FALSE(disk.write_errors.has_value());

    const LoadRecord& data_base = file.loads[2];
    EXPECT_EQ(data_base.load, 3);
    // The highest process number there is; 15204 is refused in the test of damaged lines.
    EXPECT_EQ(data_base.origin.station, 15203);
    EXPECT_EQ(data_base.reads, 24);
    EXPECT_EQ(data_base.updates, 12);
    EXPECT_EQ(data_base.index_updates, 6);
    EXPECT_EQ(data_base.lock_refusals, 7);
    EXPECT_EQ(data_base.lock_wait_ns, 350000000);
    EXPECT_EQ(data_base.lock_warning, "Warning: byte-range locks are not kept");
    ASSERT_TRUE(data_base.origin.fleet.has_value());
    EXPECT_EQ(data_base.origin.fleet->phase, 2);
    // This record's fleet object has no plan, and that does not cost it its line, whereas a fleet
    // without run or load_stations is refused.
    EXPECT_EQ(data_base.origin.fleet->plan, "");
    // Its figures while the test station timed the phase's TIMED Test.
    ASSERT_TRUE(data_base.window.has_value());
    // The window has a duration and count of its own, apart from the run's 2 s and 24 steps: 15
    // steps in 1.25 s, which happens to be 12.0 a second as well.
    EXPECT_EQ(data_base.window->ns, 1250000000);
    EXPECT_EQ(data_base.window->count, 15);
    EXPECT_DOUBLE_EQ(*data_base.window->per_s, 12.0);
    ASSERT_TRUE(data_base.window->latency.has_value());
    // The window's latency also holds min, mean and stddev, the last two with fractions. They must
    // not keep the percentiles beside them from being read.
    EXPECT_EQ(data_base.window->latency->p50, 80000);
    EXPECT_EQ(data_base.window->latency->p99, 99000);
    // A load run of no fleet has none.
    EXPECT_FALSE(network.window.has_value());

    ASSERT_EQ(file.precise.size(), 3u);
    const PreciseTimed& timed = file.precise[0];
    EXPECT_EQ(timed.origin.line, 5);
    // The setup object is keyed by setup items: "0" is read as the evaluator, "1" as the LAN name
    // and "2" as the comment.
    EXPECT_EQ(timed.evaluator, "Ann");
    EXPECT_EQ(timed.lan_name, "Lab \"2\"");
    EXPECT_EQ(timed.comment, "caf\xc3\xa9");
    EXPECT_EQ(timed.load_type, "3 loads");
    EXPECT_EQ(timed.file_size, 1048576);
    EXPECT_FALSE(timed.terminated);
    ASSERT_TRUE(timed.origin.fleet.has_value());
    EXPECT_EQ(timed.origin.fleet->run, "aaaabbbbccccddddeeeeffff00001111");
    EXPECT_EQ(timed.origin.fleet->load_stations, 0);
    EXPECT_EQ(timed.origin.fleet->plan, "no load stations");
    // A record size run twice is two columns.
    EXPECT_EQ(timed.record_sizes, (std::vector<int64_t>{512, 4096, 4096}));
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 5; ++t) {
            // Names the column and test in a failure, which the loop's line number alone would not
            // tell.
            SCOPED_TRACE(std::to_string(c) + " " + names[t]);
            // The test comes first and the column second, the reverse of the order in which the
            // record lists them.
            const PreciseFigures& figures = timed.figures[t][c];
            EXPECT_TRUE(figures.present);
            // The same formula as in precise_file(): column 2, test 3 must read 24000000.
            EXPECT_EQ(figures.ns, 1000000L * (10 * c + t + 1));
        }
    const PreciseFigures& first = timed.figures[0][0];
    EXPECT_DOUBLE_EQ(first.seconds, 1.0);
    EXPECT_EQ(first.bytes, 1048576);
    // Compared with a tolerance because the rate went through text with six decimals.
    EXPECT_NEAR(*first.mb_per_s, 1048.576, 1e-3);
    // Taken from the record as written. It does not follow from the bytes and nanoseconds, so a
    // reader that worked it out itself would fail here.
    EXPECT_DOUBLE_EQ(*first.ops_per_s, 2048.5);
    ASSERT_TRUE(first.latency.has_value());
    // 1000000 ns / 1000, as entry() derives its percentiles.
    EXPECT_EQ(first.latency->p99, 1000);
    EXPECT_EQ(first.latency->max, 1000000);

    // The terminated run lists the tests it timed; 09:20 at one hour east
    // of UTC is 08:20.
    const PreciseTimed& cut = file.precise[1];
    EXPECT_TRUE(cut.terminated);
    EXPECT_EQ(cut.origin.start, 1798100400);
    EXPECT_FALSE(cut.origin.fleet.has_value());
    // Two tests at one record size make a single column, although three tests of it are missing.
    EXPECT_EQ(cut.record_sizes, (std::vector<int64_t>{512}));
    EXPECT_TRUE(cut.figures[0][0].present);
    EXPECT_TRUE(cut.figures[1][0].present);
    // A column has a cell for a test that was not timed too. It can be indexed, and present tells
    // that it holds no figures.
    EXPECT_FALSE(cut.figures[2][0].present);
    // An empty list of tests is accepted because the run was terminated; without that mark it is
    // refused, as the test of damaged lines shows.
    EXPECT_TRUE(file.precise[2].terminated);
    EXPECT_TRUE(file.precise[2].record_sizes.empty());

    // The record cut short is skipped with its line.
    ASSERT_EQ(file.warnings.size(), 1u);
    EXPECT_EQ(file.warnings[0].line, 8);
    // The one place where the whole message is checked, its beginning included; the damaged lines
    // below are matched by the problem alone.
    EXPECT_EQ(file.warnings[0].message, "JSON record skipped: not a valid JSON record");
}

// The tests stand record size by record size; a size whose tests are all
// there, or a test that comes again, begins the next column.
TEST(PreciseRecords, TheTestsMakeOneColumnPerRecordSizeRun) {
    struct Case {
        const char* what;
        bool terminated;
        std::vector<std::pair<int, int>> tests;  // (test, record size), in the record's order
        std::vector<int64_t> sizes;
    };
    const std::vector<std::pair<int, int>> two_sizes = {
        {0, 512},   {1, 512},   {2, 512},   {3, 512},   {4, 512},
        {0, 16384}, {1, 16384}, {2, 16384}, {3, 16384}, {4, 16384}};
    // The second half of two_sizes, the five tests at 16384.
    std::vector<std::pair<int, int>> twice(two_sizes.begin() + 5, two_sizes.end());
    // Copied from two_sizes again and not from twice itself, since a vector must not be given its
    // own range to insert.
    twice.insert(twice.end(), two_sizes.begin() + 5, two_sizes.end());
    // The third case goes back from test 4 to test 0 and must not begin a column, so a falling
    // test number is no sign of a new size. The last case has 5 + 2 tests: its second column holds
    // append and sequential read.
    const Case cases[] = {
        {"two sizes in the order run", false, two_sizes, {512, 16384}},
        {"one size run twice", false, twice, {16384, 16384}},
        // Written by hand in another order, a size's tests are still one column.
        {"a size's tests in another order",
         false,
         {{4, 512}, {0, 512}, {2, 512}, {1, 512}, {3, 512}},
         {512}},
        {"terminated in the second size",
         true,
         {two_sizes.begin(), two_sizes.begin() + 7},
         {512, 16384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> entries;
        // The nanoseconds tell the entry's place in the record: 7 for the first, 107 for the
        // second, 607 for the seventh. The size is taken before the entry is added, so it counts
        // from 0.
        for (const auto& [test, size] : c.tests)
            entries.push_back(
                entry(names[test], size, 100L * static_cast<long>(entries.size()) + 7));
        // The line has no line end, so this also holds the reader to taking a last line without
        // one.
        const std::string line =
            head("timed", "0123456789abcdef0123456789abcdef", "2026-12-24T09:10:00Z", "ws", 1) +
            R"("timed":{"load_type":"x","file_size":1048576,"terminated":)" +
            (c.terminated ? "true" : "false") + R"(,"tests":)" + tests_of(entries) + "}}";
        const ResultFile file = parse_result_file(line);
        // Stops this test when the record was refused, as precise[0] is used next, and shows the
        // reason the reader gave.
        ASSERT_EQ(file.precise.size(), 1u) << file.warnings[0].message;
        const PreciseTimed& timed = file.precise[0];
        EXPECT_EQ(timed.record_sizes, c.sizes);
        // Each test where it belongs, and nothing where a run did not get.
        size_t listed = 0;
        // Counting the filled cells catches figures that turn up in an extra place, which the
        // look-up by test below would not notice. The terminated case has ten cells and must fill
        // seven.
        for (const auto& row : timed.figures)
            for (const PreciseFigures& figures : row) listed += figures.present ? 1 : 0;
        EXPECT_EQ(listed, c.tests.size());
        for (size_t e = 0; e < c.tests.size(); ++e) {
            // The cases with two columns list five tests for the first, so entry 6 belongs to
            // column 6 / 5 = 1.
            const size_t column = c.sizes.size() == 1 ? 0 : e / 5;
            // The row is the test's number, not its place in the record: in the shuffled case
            // entry 0 is test 4, so figures[4][0] must hold 7.
            EXPECT_EQ(timed.figures[c.tests[e].first][column].ns, 100L * static_cast<long>(e) + 7)
                << e;
        }
    }
}

// Each case is read between two whole records, and the test asks for one warning with the right
// line and problem. The helpers below build a record that is good up to the part a case spoils, so
// that the problem named is the one meant.
TEST(PreciseRecords, ADamagedLineIsSkippedWithWhatItLacks) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    // Leaves the type out, so that a case can omit it or give it the wrong kind. It also puts time
    // and host before the type, an order the reader has to take as well.
    const std::string start = R"({"time":"2026-12-24T09:10:00Z","host":"ws",)";
    // Closes the outer object. It adds no id, station or version: the good lines are built with it
    // too and are read without them.
    auto record = [&](const char* type, const std::string& rest) {
        return start + R"("type":")" + type + R"(",)" + rest + "}";
    };
    auto timed = [&](const std::string& fields) {
        return record("timed", R"("timed":{)" + fields + "}");
    };
    // Marked as terminated so that a list of one test is no fault in itself; otherwise the other
    // four would be missing.
    auto one_test = [&](const std::string& test) {
        return timed(R"("load_type":"x","file_size":1,"terminated":true,"tests":[)" + test + "]");
    };
    // The fields given must begin with a comma, as they follow a load, ns and count that are
    // already valid.
    auto load = [&](const std::string& fields) {
        return record("load", R"("load":{"load":1,"ns":5,"count":5)" + fields + "}");
    };
    // Stops before ns and bytes, so that a case can leave out either one. The case also closes the
    // object.
    const std::string test_start = R"({"test":"append","record_size":1,"seconds":0,)";
    struct Case {
        std::string line;
        std::string problem;
    };
    // A problem names its field by the full path, with list places counted from 0, as in
    // timed.tests[0].latency_ns.p999. Where two limits apply, the message tells which was broken:
    // load 0 is not above 0, while load 4 is not 1, 2 or 3; station -1 is below 0, while 15204 is
    // past the highest. Test names must match exactly, so "sequential_read" and "Append to file"
    // name none. For a run not terminated, the first missing test is named.
    const Case cases[] = {
        {R"({"type":"timed",)", "not a valid JSON record"},
        {R"({"a":1} {"b":2})", "not a valid JSON record"},
        {start + R"("type":["build"]})", "the field \"type\" is not a text"},
        {start + R"("build":{}})", "the field \"type\" is missing"},
        {record("memo", R"("memo":{})"), "a record of the unknown type \"memo\""},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z","build":{}})",
         "the field \"host\" is missing"},
        // The time is a text of ISO 8601 with its zone, never a count of seconds.
        {R"({"type":"build","host":"ws","build":{}})", "the field \"time\" is missing"},
        {R"({"type":"build","host":"ws","time":1798103106,"build":{}})",
         "the field \"time\" is not a text"},
        {R"({"type":"build","host":"ws","start":"2026-12-24T09:10:00Z","build":{}})",
         "the field \"time\" is missing"},
        {R"({"type":"build","time":"2026-02-30T09:10:00Z","host":"ws","build":{}})",
         "the field \"time\" is no time"},
        {R"({"type":"build","time":"2026-12-24T09:10:00","host":"ws","build":{}})",
         "the field \"time\" is no time"},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z","host":7,"build":{}})",
         "the field \"host\" is not a text"},
        // The station is the process number that names the work files.
        {record("build", R"("station":"disk-3","build":{})"),
         "the field \"station\" is not a whole number"},
        {record("build", R"("station":15204,"build":{})"),
         "the field \"station\" is not a process number of 0 to 15203"},
        {record("build", R"("station":-1,"build":{})"),
         "the field \"station\" is not a number of 0 or more"},
        {record("build", R"("id":"0123456789abcdef","build":{})"),
         "the field \"id\" is not 32 hexadecimal digits"},
        {record("build", R"("id":"0123456789abcdef0123456789abcdeg","build":{})"),
         "the field \"id\" is not 32 hexadecimal digits"},
        {record("build", R"("version":2,"build":{})"), "the field \"version\" is not a text"},
        {record("build", R"("fleet":{"phase":0,"load_stations":0},"build":{})"),
         "the field \"fleet.run\" is missing"},
        {record("build",
                R"("fleet":{"run":")" + id + R"(","phase":-1,"load_stations":0},"build":{})"),
         "the field \"fleet.phase\" is not a number of 0 or more"},
        {record("build", R"("fleet":{"run":")" + id + R"(","phase":0},"build":{})"),
         "the field \"fleet.load_stations\" is missing"},
        // The type's fields stand in the object named by the type.
        {record("timed", R"("load_type":"x","file_size":1,"results":[])"),
         "the field \"timed\" is missing"},
        {record("timed", R"("timed":[])"), "the field \"timed\" is not an object"},
        {timed(R"("file_size":1,"tests":[])"), "the field \"timed.load_type\" is missing"},
        {timed(R"("load_type":"x","file_size":"1M","tests":[])"),
         "the field \"timed.file_size\" is not a whole number"},
        {timed(R"("load_type":"x","file_size":1.5,"tests":[])"),
         "the field \"timed.file_size\" is not a whole number"},
        {timed(R"("load_type":"x","file_size":1,"terminated":"terminated","tests":[])"),
         "the field \"timed.terminated\" is not true or false"},
        {timed(R"("load_type":"x","file_size":1,"terminated":true)"),
         "the field \"timed.tests\" is missing"},
        {timed(R"("load_type":"x","file_size":1,"tests":[])"),
         "the field \"timed.tests\" is empty"},
        {timed(R"("load_type":"x","file_size":1,"terminated":false,"tests":[)" +
               entry("append", 512, 5) + "]"),
         "the field \"timed.tests\" has no sequential read at record size 512, yet the run "
         "was not terminated"},
        {one_test("7"), "the field \"timed.tests[0]\" is not an object"},
        {one_test(R"({"test":"sequential_read","record_size":1,"seconds":0,"ns":5,"bytes":1})"),
         "the field \"timed.tests[0].test\" names no timed test"},
        {one_test(R"({"test":"Append to file","record_size":1,"seconds":0,"ns":5,"bytes":1})"),
         "the field \"timed.tests[0].test\" names no timed test"},
        {one_test(R"({"test":"append","seconds":0,"ns":5,"bytes":1})"),
         "the field \"timed.tests[0].record_size\" is missing"},
        {one_test(R"({"test":"append","record_size":0,"seconds":0,"ns":5,"bytes":1})"),
         "the field \"timed.tests[0].record_size\" is not a number above 0"},
        {one_test(R"({"test":"append","record_size":1,"ns":5,"bytes":1})"),
         "the field \"timed.tests[0].seconds\" is missing"},
        {one_test(test_start + R"("bytes":1})"), "the field \"timed.tests[0].ns\" is missing"},
        {one_test(test_start + R"("ns":5})"), "the field \"timed.tests[0].bytes\" is missing"},
        {one_test(R"({"test":"append","record_size":1,"seconds":"0","ns":5,"bytes":1})"),
         "the field \"timed.tests[0].seconds\" is not a number"},
        {one_test(test_start + R"("ns":5,"bytes":1,"mb_per_s":-1})"),
         "the field \"timed.tests[0].mb_per_s\" is not a number of 0 or more"},
        {one_test(test_start + R"("ns":5,"bytes":1,"ops_per_s":"fast"})"),
         "the field \"timed.tests[0].ops_per_s\" is not a number of 0 or more"},
        {one_test(test_start +
                  R"("ns":5,"bytes":1,"latency_ns":{"p50":1,"p90":2,"p99":3,"max":4}})"),
         "the field \"timed.tests[0].latency_ns.p999\" is missing"},
        {record("load", R"("load":{"load":4,"ns":5,"count":5})"),
         "the field \"load.load\" is not 1, 2 or 3"},
        {record("load", R"("load":{"load":0,"ns":5,"count":5})"),
         "the field \"load.load\" is not a number above 0"},
        {record("load", R"("load":{"load":1,"count":5})"), "the field \"load.ns\" is missing"},
        {record("load", R"("load":{"load":1,"ns":5})"), "the field \"load.count\" is missing"},
        {load(R"(,"run":0)"), "the field \"load.run\" is not a number above 0"},
        {load(R"(,"read_errors":-3)"),
         "the field \"load.read_errors\" is not a number of 0 or more"},
        {load(R"(,"samples":{"counts":[]})"), "the field \"load.samples.interval_s\" is missing"},
        {load(R"(,"samples":{"interval_s":0,"counts":[]})"),
         "the field \"load.samples.interval_s\" is not a number above 0"},
        {load(R"(,"samples":{"interval_s":0.5,"counts":[]})"),
         "the field \"load.samples.interval_s\" is not a whole number"},
        {load(R"(,"samples":{"interval_s":1,"counts":[1,-2]})"),
         "the field \"load.samples.counts[1]\" is not a number of 0 or more"},
        {load(R"(,"lock_warning":true)"), "the field \"load.lock_warning\" is not a text"},
        {load(R"(,"lock_wait_ns":1.5)"), "the field \"load.lock_wait_ns\" is not a whole number"},
        {load(R"(,"window":[])"), "the field \"load.window\" is not an object"},
        {load(R"(,"window":{"count":5,"per_s":1})"), "the field \"load.window.ns\" is missing"},
        {load(R"(,"window":{"ns":5,"per_s":1})"), "the field \"load.window.count\" is missing"},
        {load(R"(,"window":{"ns":5,"count":5,"per_s":"fast"})"),
         "the field \"load.window.per_s\" is not a number of 0 or more"},
        {load(R"(,"window":{"ns":5,"count":5,"latency_ns":{"p50":1,"p90":2,"p99":3,"max":4}})"),
         "the field \"load.window.latency_ns.p999\" is missing"},
        {record("build", R"("build":{"nodes":-1})"),
         "the field \"build.nodes\" is not a number of 0 or more"},
        {record("build", R"("build":{"completed":"yes"})"),
         "the field \"build.completed\" is not true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The damaged line stands between two good ones; the good ones stay.
        const std::string good = record("build", R"("build":{})") + "\r\n";
        const ResultFile file = parse_result_file(good + c.line + "\r\n" + good);
        // Both neighbours are read, so the reader goes on after a damaged line.
        EXPECT_EQ(file.builds.size(), 2u);
        // One warning for the damaged line, and none for the good ones.
        ASSERT_EQ(file.warnings.size(), 1u);
        EXPECT_EQ(file.warnings[0].line, 2);
        // Looks for the problem within the message, because the message begins with words common
        // to skipped records.
        EXPECT_NE(file.warnings[0].message.find(c.problem), std::string::npos)
            << file.warnings[0].message;
    }
}

TEST(PreciseRecords, TimesAreReadInUtc) {
    struct Case {
        const char* text;
        // Empty where the text must be refused, so that a failure cannot be mistaken for a time of
        // 0.
        std::optional<int64_t> seconds;
    };
    // The first six are one moment. An offset is taken off the local time: 13:40:28 less one hour,
    // and 07:10:28 plus five and a half hours, are both 12:40:28. A fraction is dropped and not
    // rounded, so 28.75 s reads as 28. 29 February exists in 2024 and not in 2026. A missing zone,
    // hour 24, a space after the Z and a date alone are refused.
    const Case cases[] = {
        {"2026-12-24T12:40:28Z", 1798116028},
        {"2026-12-24t12:40:28z", 1798116028},
        {"2026-12-24 12:40:28Z", 1798116028},
        {"2026-12-24T12:40:28.75Z", 1798116028},
        {"2026-12-24T13:40:28+01:00", 1798116028},
        {"2026-12-24T07:10:28-05:30", 1798116028},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-12-24T12:40:28", std::nullopt},
        {"2026-12-24T24:00:00Z", std::nullopt},
        {"2026-12-24T12:40:28Z ", std::nullopt},
        {"2026-12-24", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_utc_time(c.text), c.seconds);
    }
    // The way back to text gives UTC with a space in place of the T and no zone. The zone is what
    // the cases above require, so this text is not one to feed back into parse_utc_time().
    EXPECT_EQ(utc_time_text(1798116028), "2026-12-24 12:40:28");
}

}  // namespace
