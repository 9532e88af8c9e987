// The parts of vexbench-run that need no MPI: the plan of a fleet run, the
// texts of the command line, the records the test station adds to its file
// and the table it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helpers/run/fleet_plan.h"
#include "helpers/run/fleet_report.h"
#include "helpers/run/run_setup.h"
#include "helpers/run/run_support.h"
#include "results/precise_results.h"

namespace {

using nlohmann::json;

// The list of loads is dealt out in turn and starts over when it runs out: with "3,1" station 3
// gets load 3 again. In the plan "2 x 3" means two stations with load 3, and the loads stand in
// the order in which the list first names them.
TEST(FleetPlan, LoadsInTurnAndThePlanInWords) {
    const struct {
        const char* loads;
        // How many load stations the plan counts. With 0 the loads asked for are not mentioned at
        // all.
        int running;
        std::vector<int> stations;  // the loads of stations 1, 2, ...
        const char* plan;
    } cases[] = {
        {"3,1", 3, {3, 1, 3}, "3 load stations: 2 x 3, 1 x 1"},
        {"1,2,3", 3, {1, 2, 3}, "3 load stations: 1 x 1, 1 x 2, 1 x 3"},
        {"2", 1, {2}, "1 load station: 1 x 2"},
        {"2,2,1", 5, {2, 2, 1, 2, 2}, "5 load stations: 4 x 2, 1 x 1"},
        {"1,3", 0, {}, "no load station"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loads);
        std::vector<int> loads;
        // parse_loads returns the problem as text, so an empty string means that the list was
        // taken.
        ASSERT_EQ(parse_loads(c.loads, loads), "");
        // Load stations are numbered from 1 while the expected loads are indexed from 0, hence the
        // + 1 in the call.
        for (size_t s = 0; s < c.stations.size(); ++s)
            EXPECT_EQ(load_of_station(loads, static_cast<int>(s) + 1), c.stations[s]);
        EXPECT_EQ(plan_text(loads, c.running), c.plan);
    }
    // An empty list, a load outside 1 to 3, an empty place between or beside commas, another
    // separator, two digits together and a space are each refused.
    for (const char* wrong : {"", "0", "4", "1,", ",1", "1,,2", "1;2", "12", " 1", "x"}) {
        std::vector<int> loads;
        EXPECT_NE(parse_loads(wrong, loads), "") << wrong;
    }
}

// The full number ends the list just once: 7 gives 0, 1, 2, 4 and then 7, while 8 is itself a
// power of two and is not repeated. The 0 is the run without any load station.
TEST(FleetPlan, ScalingRunsNoneThenPowersOfTwoThenAll) {
    EXPECT_EQ(scale_steps(1), (std::vector<int>{0, 1}));
    EXPECT_EQ(scale_steps(2), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(scale_steps(3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(scale_steps(4), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(scale_steps(7), (std::vector<int>{0, 1, 2, 4, 7}));
    EXPECT_EQ(scale_steps(8), (std::vector<int>{0, 1, 2, 4, 8}));
}

// The first equals sign ends the key, so "9=a=b" sets item 9 to "a=b". A letter key comes back in
// upper case, an empty value is allowed, and a value may hold 79 characters but not 80.
TEST(CommandLineTexts, SetTakesAKeyAndAValue) {
    const struct {
        std::string text;
        char key;
        std::string value;
        const char* problem;  // "" for none, else a text it holds
    } cases[] = {
        {"1=My LAN", '1', "My LAN", ""},
        {"a=x.csv", 'A', "x.csv", ""},
        {"B=no", 'B', "no", ""},
        {"2=", '2', "", ""},
        {"9=a=b", '9', "a=b", ""},
        {"C=x", 0, "", "no setup item C"},
        {"3", 0, "", "ITEM=VALUE"},
        {"=x", 0, "", "ITEM=VALUE"},
        {"10=x", 0, "", "ITEM=VALUE"},
        {"1=" + std::string(79, 'v'), '1', std::string(79, 'v'), ""},
        {"1=" + std::string(80, 'v'), 0, "", "at most 79"},
    };
    for (const auto& c : cases) {
        char key = 0;
        std::string value;
        const std::string problem = parse_setup_item(c.text, key, value);
        // A good item is compared exactly. For a refused one only a part of the message is looked
        // for, and what key and value then hold is not checked, so the 0 and "" in those rows
        // promise nothing.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.text;
            EXPECT_EQ(key, c.key) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
        }
    }
}

class FleetRecords : public StationTest {};

// Just enough of a load record for the append: the id by which repeats are found, and a setup text
// to tell records apart.
json record_with(const std::string& id, const std::string& text) {
    return json{{"type", "load"}, {"id", id}, {"setup", {{"1", text}}}};
}

// The load stations append none of their records themselves: the test
// station appends every record they handed back, each id once.
TEST_F(FleetRecords, EveryGatheredRecordIsAppendedOnce) {
    const std::string a(32, 'a'), b(32, 'b');
    const std::vector<std::string> gathered{record_with(a, "first").dump(),
                                            record_with(b, "second").dump(),
                                            record_with(b, "second").dump()};
    // The second and third records share an id, so three gathered records make two appends. The
    // outcome has one entry for each append, not for each file: both entries here concern the same
    // one.
    const ActionOutcome outcome = append_gathered_records(gathered);
    EXPECT_TRUE(outcome.all_written());
    EXPECT_EQ(outcome.files.size(), 2u);
    std::vector<std::string> ids;
    for (const json& record : records_in("VEXBENCH.JSONL")) ids.push_back(record.value("id", ""));
    // The order in the file is the order in which the records were gathered.
    EXPECT_EQ(ids, (std::vector<std::string>{a, b}));

    // A file that cannot take them says so, naming it.
    ASSERT_EQ(unlink("VEXBENCH.JSONL"), 0);
    // A directory under the file's name cannot be opened for writing, not even by root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir("VEXBENCH.JSONL", 0755), 0);
    const ActionOutcome refused = append_gathered_records(gathered);
    // Repeats are left out here as well, and each of the two remaining records reports its own
    // failure.
    ASSERT_EQ(refused.files.size(), 2u);
    EXPECT_EQ(refused.files[0].written, Written::not_opened);
    EXPECT_EQ(refused.files[0].name, "VEXBENCH.JSONL");
}

// Builds one phase by hand, with figures chosen so that whole-run and window values differ, then
// looks for single rows in the table. A change of column widths breaks these texts.
TEST(FleetTable, StationsAndTheTimedFiguresOfEachPhase) {
    PhaseFigures phase;
    phase.phase = 1;
    phase.plan = "2 load stations: 1 x 3, 1 x 1";
    phase.timed = {
        {"type", "timed"},
        {"timed",
         {{"terminated", false},
          {"tests",
           {{{"test", "append"}, {"record_size", 512}, {"seconds", 2.0}, {"ns", 1834000000}},
            {{"test", "random write"},
             {"record_size", 4096},
             {"seconds", 0.0},
             {"ns", 4000000}}}}}}};
    // The outer count and per_s cover the station's whole run, those under window the time of the
    // TIMED Test. Latencies are given in nanoseconds: 310000 is printed as 310.0 us. No error
    // counts are given, so the failed steps show as 0.
    phase.stations.push_back({1,
                              "st2",
                              3,
                              {{"load",
                                {{"count", 12345},
                                 {"per_s", 2469.04},
                                 {"window",
                                  {{"ns", 500000000},
                                   {"count", 1300},
                                   {"per_s", 2600.0},
                                   {"latency_ns", {{"p50", 310000}, {"p99", 2500000}}}}}}}}});
    // A station without a record keeps its row, with dashes for its figures, and is not counted in
    // the totals.
    phase.stations.push_back({2, "st3", 1, nullptr});
    // Its window has no count or ns; the rate and the latencies are enough for the row and the
    // totals.
    phase.stations.push_back(
        {3,
         "st4",
         3,
         {{"load",
           {{"count", 10000},
            {"per_s", 2000.0},
            {"window", {{"per_s", 1400.0}, {"latency_ns", {{"p50", 400}, {"p99", 900}}}}}}}}});
    const std::string table =
        fleet_table("0123abcd", "byte-range locks exclude between the 4 stations", {phase});
    EXPECT_NE(table.find("Fleet run 0123abcd\nLocks: byte-range locks exclude between the 4 "
                         "stations\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("Phase 1: 2 load stations: 1 x 3, 1 x 1"), std::string::npos) << table;
    // Each station: its whole run, and during the TIMED Test its rate,
    // latencies and failed steps; then the totals of each load type.
    EXPECT_NE(
        table.find("  1     st2                      3              12345       2469.0 |       "
                   "2600.0   310.0 us  2500.0 us          0\n"),
        std::string::npos)
        << table;
    EXPECT_NE(table.find("  2     st3                      1                  -            - |"),
              std::string::npos)
        << table;
    // The sum of the window rates, 2600.0 + 1400.0. The whole-run rates would give 4469.0.
    EXPECT_NE(table.find("  load 3, 2 stations, during the TIMED Test: 4000.0 steps/s\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("  all 2 load stations, during the TIMED Test: 4000.0 steps/s\n"),
              std::string::npos)
        << table;
    // A row a test and record size: the whole seconds, the precise ones.
    EXPECT_NE(table.find("          512  Append to file       2.0     1.834000       0.00"),
              std::string::npos)
        << table;
    // Here the precise column earns its place: 4000000 ns is 0.004000 s, where the whole seconds
    // show only 0.0.
    EXPECT_NE(table.find("         4096  Random write         0.0     0.004000       0.00"),
              std::string::npos)
        << table;
}

}  // namespace
