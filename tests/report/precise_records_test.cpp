// Reading the precise result file: records written by hand, one of each
// kind, and lines that are damaged in each way a line can be.
#include "report/precise_records.h"

#include <gtest/gtest.h>

#include <string>

#include "report/result_reports.h"

namespace {

// A precise result file as the stations leave it: a build, a run of each
// load, a TIMED Test of three record sizes, a terminated one, and a record
// cut short by a station that went down while it wrote.
const char* const precise_file =
    R"({"type":"build","time":"2026-12-24T09:00:00Z","host":"ws01","station":101,"version":"2.0","depth":5,"nodes":4399,"records":30889,"ns":812345678})"
    "\n"
    R"({"type":"load","time":"2026-12-24T09:05:00Z","host":"ws02","station":202,"load":1,"samples":{"interval_s":1,"counts":[812,790,805]}})"
    "\n"
    R"({"type":"load","time":"2026-12-24T09:05:02Z","host":"ws03","station":"disk-3","load":2,"samples":{"interval_s":2,"counts":[40,38]}})"
    "\n"
    R"({"type":"load","time":1798103106,"host":"ws04","load":3,"samples":{"interval_s":0.5,"counts":[7,0,9,8]}})"
    "\n"
    R"({"type":"timed","time":"2026-12-24T09:10:00Z","host":"ws05","station":505,"setup":{"0":"Ann","1":"Lab \"2\"","2":"caf\u00e9"},"load_type":"3 loads","file_size":1048576,"results":[)"
    R"({"record_size":512,"tests":[{"test":"append","seconds":1,"ns":1234567890,"bytes":1048576,"ops":2048,"latency_ns":{"p50":500000,"p90":700000,"p99":1500000,"p999":4000000,"max":9000000}},)"
    R"({"test":"sequential_read","seconds":0,"ns":12000000,"bytes":1048576,"ops":2048},{"test":"sequential_write","seconds":0,"ns":13000000},)"
    R"({"test":"random_read","seconds":0,"ns":14000000},{"test":"random_write","seconds":0,"ns":15000000}]},)"
    R"({"record_size":4096,"tests":[{"test":"Append to file","seconds":0,"ns":2e8},{"test":"sequential_read","seconds":0,"ns":21},)"
    R"({"test":"sequential_write","seconds":0,"ns":22},{"test":"random_read","seconds":0,"ns":23},{"test":"random_write","seconds":0,"ns":24}]},)"
    R"({"record_size":16384,"tests":[{"test":"random_write","seconds":0,"ns":34},{"test":"append","seconds":0,"ns":30},)"
    R"({"test":"sequential_read","seconds":0,"ns":31},{"test":"sequential_write","seconds":0,"ns":32},{"test":"random_read","seconds":0,"ns":33}]}]})"
    "\n"
    R"({"type":"timed","time":"2026-12-24T09:20:00+01:00","host":"ws05","station":505,"lan_name":"Lab","load_type":"cut","file_size":1048576,"status":"terminated","results":[{"record_size":512,"tests":[{"test":"append","seconds":0,"ns":150000000}]}]})"
    "\n"
    R"({"type":"timed","time":"2026-12-24T09:30:00Z","host":"ws05","load_type":"lost","file_size":1048576,"results":[{"record_size":5)"
    "\n";

// Parses one hand-written text holding seven newline-ended records and checks where each lands:
// builds, loads and precise timed runs go to lists of their own, and a line that cannot be read
// becomes a warning. The size of each list is asserted before it is indexed, because indexing past
// the end of a vector is undefined; ASSERT ends the test there, EXPECT would carry on into the bad
// access.
TEST(PreciseRecords, ReadsEveryKindOfRecordWrittenByHand) {
    const ResultFile file = parse_result_file(precise_file);
    ASSERT_EQ(file.builds.size(), 1u);
    const BuildRun& build = file.builds[0];
    EXPECT_EQ(build.origin.line, 1);
    EXPECT_EQ(build.origin.host, "ws01");
    // The record gives the station as the JSON number 101, yet it is kept as text, so that a named
    // station such as "disk-3" fits the same field.
    EXPECT_EQ(build.origin.station, "101");
    // 09:00:00 UTC on that day: 13228 seconds (3 h 40 min 28 s) before the 1798116028 that the
    // time test below expects for 12:40:28.
    EXPECT_EQ(build.origin.start, 1798102800);
    EXPECT_EQ(build.depth, 5);
    EXPECT_EQ(build.records, 30889);
    EXPECT_EQ(build.ns, 812345678);

    ASSERT_EQ(file.loads.size(), 3u);
    EXPECT_EQ(file.loads[0].load, 1);
    EXPECT_EQ(file.loads[0].counts, (std::vector<double>{812, 790, 805}));
    EXPECT_DOUBLE_EQ(file.loads[0].interval_s, 1.0);
    EXPECT_EQ(file.loads[1].load, 2);
    EXPECT_EQ(file.loads[1].origin.station, "disk-3");
    EXPECT_DOUBLE_EQ(file.loads[1].interval_s, 2.0);
    EXPECT_EQ(file.loads[2].load, 3);
    // This record writes its time as a bare number instead of a text, and the number is taken over
    // unchanged.
    EXPECT_EQ(file.loads[2].origin.start, 1798103106);  // seconds since 1970
    // The fourth line has no station field; that is accepted and leaves an empty text, without a
    // warning.
    EXPECT_EQ(file.loads[2].origin.station, "");
    // One of the four counts is 0. An interval in which nothing was done is still a sample and
    // must not be dropped, or the later ones would move forward in time.
    EXPECT_EQ(file.loads[2].counts.size(), 4u);

    // Three lines have the type "timed", but only the two whole ones arrive here; the third shows
    // up among the warnings at the end.
    ASSERT_EQ(file.precise.size(), 2u);
    const PreciseTimed& timed = file.precise[0];
    EXPECT_EQ(timed.origin.line, 5);
    EXPECT_EQ(timed.evaluator, "Ann");
    EXPECT_EQ(timed.lan_name, "Lab \"2\"");
    EXPECT_EQ(timed.comment, "caf\xc3\xa9");
    EXPECT_EQ(timed.load_type, "3 loads");
    EXPECT_FALSE(timed.terminated);
    EXPECT_EQ(timed.record_sizes, (std::vector<int64_t>{512, 4096, 16384}));
    // The first index of figures is the test, the second the position in record_sizes, so [0][0]
    // is the append test at 512 bytes.
    const PreciseFigures& first = timed.figures[0][0];
    EXPECT_TRUE(first.present);
    // The whole seconds and the nanoseconds are separate fields of the record: 1 stays beside
    // 1234567890, neither being worked out from the other.
    EXPECT_DOUBLE_EQ(first.seconds, 1.0);
    EXPECT_EQ(first.ns, 1234567890);
    EXPECT_EQ(first.bytes, 1048576);
    EXPECT_EQ(first.ops, 2048);
    // Must stop the test when empty, since the next lines dereference the optional.
    ASSERT_TRUE(first.latency.has_value());
    EXPECT_EQ(first.latency->p99, 1500000);
    EXPECT_EQ(first.latency->max, 9000000);
    // Sequential write at 512 bytes was recorded with seconds and ns alone. What was not measured
    // stays without a value, so it cannot be mistaken for a measured 0.
    EXPECT_FALSE(timed.figures[2][0].bytes.has_value());
    EXPECT_FALSE(timed.figures[2][0].latency.has_value());
    // A test is known by its key or its label, in whatever order they come;
    // a count written as 2e8 is a whole number.
    EXPECT_EQ(timed.figures[0][1].ns, 200000000);
    // At 16384 bytes the record lists random_write first, with ns 34, and then append with 30.
    // Each value still has to reach its own row: append is row 0 with 30, random_write row 4 with
    // 34.
    for (int test = 0; test < 5; ++test) EXPECT_EQ(timed.figures[test][2].ns, 30 + test);

    const PreciseTimed& cut = file.precise[1];
    EXPECT_TRUE(cut.terminated);
    EXPECT_EQ(cut.origin.start, 1798100400);  // 09:20 at one hour east of UTC is 08:20
    EXPECT_TRUE(cut.figures[0][0].present);
    // The run was terminated after its append test. The rows of the other tests exist all the same
    // and can be indexed; present tells whether they hold a result.
    EXPECT_FALSE(cut.figures[1][0].present);

    // The record cut short is skipped with its line.
    ASSERT_EQ(file.warnings.size(), 1u);
    // Lines are counted from 1, and the timed record spread over several literals above is a
    // single line, which makes the cut record the seventh.
    EXPECT_EQ(file.warnings[0].line, 7);
    EXPECT_EQ(file.warnings[0].message, "JSON record skipped: not a valid JSON record");
}

// Puts each damaged line into a small file of its own and expects one warning that names the
// faulty field by its path, such as results[0].tests[0].ns, with indexes from 0.
TEST(PreciseRecords, ADamagedLineIsSkippedWithWhatItLacks) {
    // Left open on purpose: timed() adds the remaining fields and the closing brace.
    const std::string head = R"({"type":"timed","time":"2026-12-24T09:10:00Z","host":"ws",)";
    const std::string test = R"({"test":"append","seconds":0,"ns":5})";
    auto timed = [&](const std::string& rest) { return head + rest + "}"; };
    auto one_test = [&](const std::string& the_test) {
        return timed(R"("load_type":"x","file_size":1,"results":[{"record_size":1,"tests":[)" +
                     the_test + "]}]");
    };
    struct Case {
        std::string line;
        std::string problem;
    };
    // Some lines have more than one fault, and the expected problem shows which is reported first:
    // with the status "done" and empty results, it is the status.
    const Case cases[] = {
        {R"({"type":"timed",)", "not a valid JSON record"},
        {R"({"a":1} {"b":2})", "not a valid JSON record"},
        {R"({"time":"2026-12-24T09:10:00Z","host":"ws"})", "the field \"type\" is missing"},
        {R"({"type":"memo","time":"2026-12-24T09:10:00Z","host":"ws"})",
         "a record of the unknown type \"memo\""},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z"})", "the field \"host\" is missing"},
        {R"({"type":"build","host":"ws"})", "the field \"time\" is missing"},
        {R"({"type":"build","time":"2026-02-30T09:10:00Z","host":"ws"})",
         "the field \"time\" is no time"},
        {R"({"type":"build","time":"2026-12-24T09:10:00","host":"ws"})",
         "the field \"time\" is no time"},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z","host":7})",
         "the field \"host\" is not a text"},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z","host":"ws","station":[1]})",
         "the field \"station\" is neither"},
        {R"({"type":"build","time":"2026-12-24T09:10:00Z","host":"ws","nodes":-1})",
         "the field \"nodes\" is not a number of 0 or more"},
        {timed(R"("file_size":1,"results":[])"), "the field \"load_type\" is missing"},
        {timed(R"("load_type":"x","file_size":"1M","results":[])"),
         "the field \"file_size\" is not a whole number"},
        {timed(R"("load_type":"x","file_size":1.5,"results":[])"),
         "the field \"file_size\" is not a whole number"},
        {timed(R"("load_type":"x","file_size":1,"results":[])"), "the field \"results\" is empty"},
        {timed(R"("load_type":"x","file_size":1,"status":"done","results":[])"),
         "the field \"status\" is neither"},
        {timed(R"("load_type":"x","file_size":1,"results":[{"tests":[]}])"),
         "the field \"results[0].record_size\" is missing"},
        {timed(R"("load_type":"x","file_size":1,"results":[{"record_size":0,"tests":[]}])"),
         "the field \"results[0].record_size\" is not a number above 0"},
        {one_test(R"({"test":"append","seconds":0})"),
         "the field \"results[0].tests[0].ns\" is missing"},
        {one_test(R"({"test":"defrag","seconds":0,"ns":5})"),
         "the field \"results[0].tests[0].test\" names no timed test"},
        {one_test(test + "," + test), "the field \"results[0].tests[1]\" repeats a test"},
        {one_test(
             R"({"test":"append","seconds":0,"ns":5,"latency_ns":{"p50":1,"p90":2,"p99":3,"max":4}})"),
         "the field \"results[0].tests[0].latency_ns.p999\" is missing"},
        {one_test(R"({"test":"append","seconds":"0","ns":5})"),
         "the field \"results[0].tests[0].seconds\" is not a number"},
        {R"({"type":"load","time":"2026-12-24T09:10:00Z","host":"ws","load":4,"samples":{"interval_s":1,"counts":[]}})",
         "the field \"load\" is not 1, 2 or 3"},
        {R"({"type":"load","time":"2026-12-24T09:10:00Z","host":"ws","load":1,"samples":{"counts":[]}})",
         "the field \"samples.interval_s\" is missing"},
        {R"({"type":"load","time":"2026-12-24T09:10:00Z","host":"ws","load":1,"samples":{"interval_s":0,"counts":[]}})",
         "the field \"samples.interval_s\" is not above 0"},
        {R"({"type":"load","time":"2026-12-24T09:10:00Z","host":"ws","load":1,"samples":{"interval_s":1,"counts":[1,-2]}})",
         "the field \"samples.counts\" holds something other than counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The damaged line stands between two good ones; the good ones stay.
        const std::string good = R"({"type":"build","time":"2026-12-24T09:10:00Z","host":"ws"})"
                                 "\r\n";
        // The lines end in CR LF here, while the file above uses LF alone; both endings have to be
        // read.
        const ResultFile file = parse_result_file(good + c.line + "\r\n" + good);
        // Exactly two also proves that a damaged build record, such as the one with nodes of -1,
        // leaves no half-filled entry behind.
        EXPECT_EQ(file.builds.size(), 2u);
        ASSERT_EQ(file.warnings.size(), 1u);
        EXPECT_EQ(file.warnings[0].line, 2);
        // Only a part of the message is compared, as it also carries text around the problem, such
        // as "JSON record skipped: ".
        EXPECT_NE(file.warnings[0].message.find(c.problem), std::string::npos)
            << file.warnings[0].message;
    }
}

TEST(PreciseRecords, TimesAreReadInUtc) {
    struct Case {
        const char* text;
        // No value means that the text must be refused.
        std::optional<int64_t> seconds;
    };
    // The first six name the same second: 13:40:28 less one hour and 07:10:28 plus five and a half
    // both give 12:40:28, and the fraction .75 is cut off, not rounded up. 29 February passes in
    // 2024 but not in 2026, which is no leap year. A missing zone, the hour 24 or a trailing blank
    // makes the whole text invalid.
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
    // The way back writes a blank for the T and no zone mark, so this text is for reading by
    // people: a time without a zone is refused by the parser.
    EXPECT_EQ(utc_time_text(1798116028), "2026-12-24 12:40:28");
}

}  // namespace
