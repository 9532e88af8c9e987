/*
 * Checks the JSON Lines records from their parts to the finished file: the file name, the text and
 * time conversions, the rate samples, the latency figures and the fields that begin each record.
 * Tests that write go through append_precise_record, which takes the CSV name from the setup, and
 * read the lines back with records_in. The setup texts, the process number and the record extras
 * are state of the process, so they must be set before a record is begun. The last two tests fork
 * children that append to one file, and read it only after all of them have ended.
 */
#include "results/precise_results.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/latin1_text.h"
#include "platform/station_identity.h"
#include "platform/text.h"
#include "platform/time_mark.h"
#include "results/rate_samples.h"
#include "results/record_json.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

// Each line is parsed by itself, and the parser throws on a torn or merged one, so a test using
// this also fails when a line is not whole.
std::vector<nlohmann::json> records_in(const std::string& name) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(read_file(name));
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

// The record appended as an action appends it, beside the setup's CSV file:
// 0 when it reached its file whole, 1 when no file was opened for it, 2 when
// it did not reach its file whole.
int append_precise_record(const nlohmann::json& record) {
    ActionOutcome outcome;
    append_record(outcome, record, setup_values().csv_result_file);
    // The record must be in the outcome even when no file could be opened for it.
    EXPECT_EQ(outcome.records.size(), 1u);
    // An outcome that lists no file counts the same as a file that was not opened.
    if (outcome.files.empty()) return 1;
    switch (outcome.files.back().written) {
        case Written::whole:
            return 0;
        case Written::not_opened:
            return 1;
        case Written::not_whole:
            return 2;
    }
    return 2;
}

// Only a dot in the last path component starts an extension, and a name that begins with its only
// dot has none: RUN.D/OUT and DIR/.CSV both keep their full text and gain .JSONL. An empty name
// stays empty, so no file called .JSONL comes of it.
TEST(PreciseFileName, TheCsvNameWithItsExtensionReplaced) {
    const struct {
        const char* csv;
        const char* precise;
    } cases[] = {
        {"VEXBENCH.CSV", "VEXBENCH.JSONL"},
        {"RESULTS", "RESULTS.JSONL"},
        {"A.B.CSV", "A.B.JSONL"},
        {"RUN.D/OUT", "RUN.D/OUT.JSONL"},
        {"DIR/.CSV", "DIR/.CSV.JSONL"},
        {"../SHARE/R.CSV", "../SHARE/R.JSONL"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(precise_file_name(c.csv), c.precise) << c.csv;
}

TEST(PreciseTexts, Latin1BecomesUtf8AndTimesAreUtc) {
    // The literal is split because a hex escape takes every hex digit that follows: joined, the 5
    // would become part of the escape for the pound sign.
    EXPECT_EQ(utf8_of_latin1("Caf\xe9 \xa3"
                             "5"),
              "Caf\xc3\xa9 \xc2\xa3"
              "5");
    EXPECT_EQ(utf8_of_latin1("plain"), "plain");
    EXPECT_EQ(iso_utc_time(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso_utc_time(1798113743), "2026-12-24T12:02:23Z");
}

TEST(RateSamplesTest, CountsPerSecondAndCoarserForLongRuns) {
    RateSamples samples;
    const int64_t second = RateSamples::first_interval_ns;
    // A start other than zero shows that intervals are measured from the start and not from the
    // clock's origin.
    samples.start(1000);
    for (int i = 0; i < 5; ++i) samples.count(1000 + i);           // second 0
    for (int i = 0; i < 3; ++i) samples.count(1000 + 2 * second);  // second 2
    // One nanosecond into the fourth second with nothing counted there: the interval must still
    // appear, with a count of 0.
    samples.reach(1000 + 3 * second + 1);
    ASSERT_EQ(samples.intervals(), 4u);
    EXPECT_EQ(samples.at(0), 5);
    EXPECT_EQ(samples.at(1), 0);
    EXPECT_EQ(samples.at(2), 3);
    EXPECT_EQ(samples.at(3), 0);
    // A run longer than the intervals held merges neighbours: every count
    // stays, in intervals twice (then four times) as long.
    samples.start(0);
    // Three times the room needs two doublings: intervals of 2 s would cover only twice the room,
    // those of 4 s cover four times. The first interval then holds seconds 0 to 3, a count of 4.
    const int64_t seconds = 3 * static_cast<int64_t>(RateSamples::most_intervals);
    for (int64_t s = 0; s < seconds; ++s) samples.count(s * second);
    EXPECT_EQ(samples.interval_ns(), 4 * second);
    EXPECT_LE(samples.intervals(), RateSamples::most_intervals);
    int64_t total = 0;
    for (size_t i = 0; i < samples.intervals(); ++i) total += samples.at(i);
    EXPECT_EQ(total, seconds);
    EXPECT_EQ(samples.at(0), 4);
    const nlohmann::json json = samples_json(samples);
    EXPECT_EQ(json["interval_s"], 4);
    EXPECT_EQ(json["counts"].size(), samples.intervals());
}

TEST_F(StationTest, ARecordStartsWithWhatEveryRecordHas) {
    copy_text(setup_value('1'), setup_value_room, "Ethernet \xe0 10 Mbit");
    copy_text(setup_value('3'), setup_value_room, "2M 512 4K");
    copy_text(setup_value('5'), setup_value_room, "6");
    // Rewrites the typed texts in their full form, which the record's setup part then shows: 6
    // becomes 6 levels, and 2M becomes 2 Mbytes.
    normalize_setup();
    set_process_number(3114);
    SetupValues setup = setup_values();
    // The values the action took, which may differ from the texts (a
    // runner's --levels): the record gives both.
    setup.data_base_depth = 3;
    setup.index_file = "IDX\xe9.IDX";
    TimeMark start = time_mark_now();
    start.wall_ns = 1798113743'000123456;  // 2026-12-24T12:02:23.000123456Z
    // The end is a copy of the start, so the differences are exactly what is added below, however
    // much processor time the test itself has used.
    TimeMark end = start;
    end.wall_ns += 2'500'000'000;
    end.cpu.user_ns += 7'000'000;
    end.cpu.system_ns += 3'000'000;
    const nlohmann::json record =
        record_start("timed", 1798113743, setup, {start, end}, "TMPXXXXX", CacheMode::drop);
    EXPECT_EQ(record["type"], "timed");
    EXPECT_EQ(record["time"], "2026-12-24T12:02:23Z");
    EXPECT_EQ(record["station"], 3114);
    EXPECT_FALSE(record["host"].get<std::string>().empty());
    EXPECT_EQ(record["id"].get<std::string>().size(), 32u);
    EXPECT_NE(record["id"],
              record_start("timed", 0, setup, {start, end}, "", CacheMode::keep)["id"]);
    ASSERT_EQ(record["setup"].size(), 12u);
    EXPECT_EQ(record["setup"]["1"], "Ethernet \xc3\xa0 10 Mbit");
    EXPECT_EQ(record["setup"]["A"], "VEXBENCH.CSV");
    EXPECT_EQ(record["setup"]["3"], "2 Mbytes  512  4K");
    EXPECT_EQ(record["setup"]["5"], "6 levels");
    EXPECT_FALSE(record.contains("fleet"));
    EXPECT_EQ(record["cache"], "drop");

    // Here the same choices stand as values and not as texts: sizes are in bytes, so 2M is 2097152
    // and 4K is 4096.
    const nlohmann::json& settings = record["settings"];
    EXPECT_EQ(settings["lan_name"], "Ethernet \xc3\xa0 10 Mbit");
    EXPECT_EQ(settings["timed_file_size"], 2 * 1024 * 1024);
    EXPECT_EQ(settings["record_sizes"], nlohmann::json({512, 4096}));
    EXPECT_EQ(settings["depth"], 3);
    EXPECT_EQ(settings["index_file"], "IDX\xc3\xa9.IDX");
    EXPECT_EQ(settings["csv_result_file"], "VEXBENCH.CSV");
    EXPECT_EQ(settings["beep"], true);

    // Digits below the microsecond are cut off: 23.000123456 is written as 23.000123, and 2.5 s
    // later as 25.500123.
    EXPECT_EQ(record["start_time"], "2026-12-24T12:02:23.000123Z");
    EXPECT_EQ(record["end_time"], "2026-12-24T12:02:25.500123Z");
    // The processor time is the difference between the two marks, 7 ms and 3 ms, and not the
    // reading of either.
    EXPECT_EQ(record["cpu_ns"], nlohmann::json({{"user", 7'000'000}, {"system", 3'000'000}}));
    EXPECT_EQ(record["pid"], static_cast<long>(getpid()));
    EXPECT_EQ(record["machine"], station_machine());
    // The current directory exists: its mount is known. One that does not
    // has none.
    EXPECT_TRUE(record["mount"].is_object());
    EXPECT_TRUE(
        record_start("load", 0, setup, {start, end}, "NODIR/TMPXXXXX", CacheMode::keep)["mount"]
            .is_null());

    // A runner's extra fields go into every record begun after them.
    set_record_extras({{"fleet", {{"run", "ab"}, {"phase", 2}}}});
    EXPECT_EQ(record_start("load", 0, setup, {start, end}, "", CacheMode::keep)["fleet"]["phase"],
              2);
    set_record_extras(nullptr);
    EXPECT_FALSE(
        record_start("load", 0, setup, {start, end}, "", CacheMode::keep).contains("fleet"));
}

// Times round down and never to the nearest: 999999999 ns stays within its second. Before 1970
// this still means towards the past, so -1 ns gives the last microsecond of 1969 and not zero.
TEST(PreciseTexts, PreciseTimesAreUtcToTheMicrosecond) {
    EXPECT_EQ(iso_utc_time_us(0), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(iso_utc_time_us(1798113743'999999999), "2026-12-24T12:02:23.999999Z");
    EXPECT_EQ(iso_utc_time_us(-1), "1969-12-31T23:59:59.999999Z");
}

// The mean and deviation keep three decimals, so 17.123456 becomes 17.123 and 2.0004999 becomes
// 2.0. The other figures stay whole numbers.
TEST(LatencyJson, EveryFigureInNanosecondsTheMeanAndDeviationToThePicosecond) {
    LatencySummary summary;
    summary.min = 5;
    summary.mean = 17.123456;
    summary.stddev = 2.0004999;
    summary.p50 = 16;
    summary.p90 = 20;
    summary.p99 = 30;
    summary.p999 = 90;
    summary.max = 1200;
    EXPECT_EQ(latency_json(summary), nlohmann::json({{"min", 5},
                                                     {"mean", 17.123},
                                                     {"stddev", 2.0},
                                                     {"p50", 16},
                                                     {"p90", 20},
                                                     {"p99", 30},
                                                     {"p999", 90},
                                                     {"max", 1200}}));
}

TEST_F(StationTest, RecordsAreAppendedWholeAsLinesBesideTheCsvFile) {
    copy_text(setup_value('A'), setup_value_room, "RUNS.CSV");
    // The line feed inside the text must be written as an escape, or this one record would take up
    // two lines.
    EXPECT_EQ(append_precise_record({{"type", "build"}, {"text", "a\nb \"c\""}}), 0);
    EXPECT_EQ(append_precise_record({{"type", "load"}}), 0);
    const std::string bytes = read_file("RUNS.JSONL");
    EXPECT_EQ(bytes.find('\r'), std::string::npos);  // line feeds, not DOS line ends
    const auto records = records_in("RUNS.JSONL");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["text"], "a\nb \"c\"");
    EXPECT_EQ(records[1]["type"], "load");
    // Appending a record uses the CSV name only to derive its own and must not create the CSV
    // file.
    EXPECT_FALSE(exists("RUNS.CSV"));
}

TEST_F(StationTest, ARecordIsSkippedWhereTheFileCannotBeMadeAndNeverWrittenThroughALink) {
    copy_text(setup_value('A'), setup_value_room, "NODIR/RUNS.CSV");
    EXPECT_EQ(append_precise_record({{"type", "build"}}), 1);
    copy_text(setup_value('A'), setup_value_room, "");
    EXPECT_EQ(append_precise_record({{"type", "build"}}), 1);
    write_file("TARGET", "kept\n");
    // The link stands at the very name derived from LINKED.CSV. The append must refuse it, and the
    // text of TARGET shows that nothing went through.
    ASSERT_EQ(symlink("TARGET", "LINKED.JSONL"), 0);
    copy_text(setup_value('A'), setup_value_room, "LINKED.CSV");
    EXPECT_EQ(append_precise_record({{"type", "build"}}), 1);
    EXPECT_EQ(read_file("TARGET"), "kept\n");
}

TEST_F(StationTest, StationsAppendingAtOnceLeaveEveryLineWhole) {
    copy_text(setup_value('A'), setup_value_room, "VEXBENCH.CSV");
    constexpr int stations = 4;
    constexpr int records = 50;
    std::vector<pid_t> children;
    for (int s = 0; s < stations; ++s) {
        const pid_t child = fork();
        if (child == 0) {
            // Long lines, so that an interleaving would show.
            for (int r = 0; r < records; ++r) {
                append_precise_record({{"station", s}, {"r", r}, {"pad", std::string(20000, 'x')}});
            }
            // Leaves without the test framework's exit work or a flush of buffers inherited from
            // the parent. The status is 0 whatever the appends returned; a lost record shows in
            // the count below.
            _exit(0);
        }
        children.push_back(child);
    }
    // All children must have ended before the file is read, or records still to come would be
    // missed.
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Holds one pair for each station and record number, so it reaches 4 * 50 = 200 only if no
    // record is lost.
    std::set<std::pair<int, int>> seen;
    for (const nlohmann::json& record : records_in("VEXBENCH.JSONL")) {
        seen.insert({record["station"].get<int>(), record["r"].get<int>()});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(stations * records));
}

// Two headless stations started together on hosts of one name can draw the
// same process number: their records still tell them apart.
TEST_F(StationTest, TwoStationsOfOneNumberAreToldApartByTheirProcess) {
    std::vector<pid_t> children;
    for (int s = 0; s < 2; ++s) {
        const pid_t child = fork();
        if (child == 0) {
            set_process_number(12590);
            const TimeMark now = time_mark_now();
            // The exit status carries the result of the append to the parent, which expects 0, the
            // record written whole.
            _exit(append_precise_record(
                record_start("load", 0, setup_values(), {now, now}, "", CacheMode::keep)));
        }
        children.push_back(child);
    }
    // Waiting starts only after both forks. Until then an ended child keeps its process id, so the
    // second cannot be given the same one.
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto records = records_in("VEXBENCH.JSONL");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["station"], 12590);
    EXPECT_EQ(records[1]["station"], 12590);
    EXPECT_EQ(records[0]["host"], records[1]["host"]);
    EXPECT_EQ(records[0]["machine"], records[1]["machine"]);
    EXPECT_EQ(records[0]["machine_id"], records[1]["machine_id"]);
    EXPECT_NE(records[0]["pid"], records[1]["pid"]);
    // Either child may append first, so each id is looked up among the children and not matched by
    // position.
    for (const auto& record : records) {
        EXPECT_NE(std::find(children.begin(), children.end(), record["pid"].get<pid_t>()),
                  children.end());
    }
}

}  // namespace
