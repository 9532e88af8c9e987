// The load a fleet's stations applied in each phase: the sum of their
// windows' rates per load type and in all, and unknown, never 0, where a
// station's figures are missing.
#include "helpers/report/applied_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "report_fixtures.h"

namespace {

using fixtures::LoadStation;

const std::string fleet_run = "aaaabbbbccccddddeeeeffff00001111";

ResultSet set_of(const std::string& jsonl) {
    std::vector<NamedResultFile> files;
    files.push_back({"VEXBENCH.JSONL", parse_result_file(jsonl)});
    EXPECT_TRUE(files[0].file.warnings.empty()) << files[0].file.warnings[0].message;
    return combine_results(std::move(files));
}

TEST(AppliedLoad, EachPhaseSumsItsStationsWindowsPerLoadAndInAll) {
    const ResultSet results = set_of(fixtures::scaling_run(
        fleet_run, {{}, {{2, 1200}}, {{2, 1000}, {1, 5000}}, {{2, 900}, {1, 4000}, {2, 800.5}}}));
    ASSERT_EQ(results.runs.size(), 4u);
    const AppliedLoads applied(results);
    struct Expected {
        double load_1, load_2, all;
    };
    const Expected expected[] = {
        {0, 0, 0}, {0, 1200, 1200}, {5000, 1000, 6000}, {4000, 1700.5, 5700.5}};
    for (size_t p = 0; p < 4; ++p) {
        SCOPED_TRACE("phase " + std::to_string(p));
        const AppliedLoad* phase = applied.of(results.runs[p]);
        ASSERT_NE(phase, nullptr);
        // The baseline applied none, and that is known.
        EXPECT_TRUE(phase->known());
        EXPECT_EQ(phase->unknown_reason(), "");
        EXPECT_EQ(phase->load_stations, static_cast<int64_t>(p));
        EXPECT_DOUBLE_EQ(phase->per_s[0], expected[p].load_1);
        EXPECT_DOUBLE_EQ(phase->per_s[1], expected[p].load_2);
        EXPECT_DOUBLE_EQ(phase->per_s[2], 0);
        EXPECT_DOUBLE_EQ(phase->total(), expected[p].all);
    }
    EXPECT_EQ(applied.types_run(), (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(applied.of(results.runs[3])->loads_run(), "1, 2");
}

// A run that is no fleet phase has no applied load; one whose stations'
// figures are missing has it unknown, of the load types concerned or, when
// a station's record was not read at all, of every type (which load that
// station ran is not known).
TEST(AppliedLoad, MissingFiguresLeaveItUnknown) {
    const double none = NAN;
    struct Case {
        const char* what;
        std::vector<LoadStation> stations;
        size_t dropped;           // of the phase's load records, the last ones not read
        std::vector<bool> known;  // loads 1, 2, 3 and all
        std::string reason;
    };
    const Case cases[] = {
        {"a station without a window",
         {{1, 5000}, {2, none}},
         0,
         {true, false, true, false},
         "1 of its 2 load records has no figures of the TIMED Test's window"},
        {"no window at all",
         {{3, none}, {3, none}},
         0,
         {true, true, false, false},
         "2 of its 2 load records have no figures"},
        {"a station's record not read",
         {{1, 5000}, {2, 800}, {2, 700}},
         1,
         {false, false, false, false},
         "the load records of 1 of its 3 load stations were not read"},
        {"no station's record read",
         {{1, 5000}},
         1,
         {false, false, false, false},
         "no load record of its 1 load station was read"},
        {"both",
         {{1, none}, {2, 800}, {2, 700}},
         1,
         {false, false, false, false},
         "the load records of 1 of its 3 load stations were not read; 1 of its 2 load records "
         "has no figures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string jsonl = fixtures::scaling_run(fleet_run, {{}, c.stations});
        for (size_t d = 0; d < c.dropped; ++d) jsonl.erase(jsonl.rfind('\n', jsonl.size() - 2) + 1);
        const ResultSet results = set_of(jsonl);
        ASSERT_EQ(results.loads.size(), c.stations.size() - c.dropped);
        const AppliedLoads applied(results);
        EXPECT_TRUE(applied.of(results.runs[0])->known());
        const AppliedLoad& phase = *applied.of(results.runs[1]);
        for (int load = 1; load <= 3; ++load)
            EXPECT_EQ(phase.known(load), c.known[static_cast<size_t>(load - 1)]) << load;
        EXPECT_EQ(phase.known(), c.known[3]);
        EXPECT_NE(phase.unknown_reason().find(c.reason), std::string::npos)
            << phase.unknown_reason();
    }

    // A run of no fleet; load runs of a phase whose TIMED Test was not read,
    // and of no fleet, are passed over.
    fixtures::Sample s;
    const ResultSet results =
        set_of(fixtures::timed_record(s, "ws", "2026-12-24T10:00:00Z") +
               fixtures::load_record(1, "ws2", "2026-12-24T10:00:00Z", {5}) +
               fixtures::scaling_run(fleet_run, {{}, {{1, 100}}}) +
               fixtures::in_fleet(fixtures::load_record(1, "ws3", "2026-12-24T10:00:00Z", {5}, 1,
                                                        {{"window", fixtures::window(1, 7)}}),
                                  fixtures::fleet(fleet_run, 5, 1)));
    const AppliedLoads applied(results);
    EXPECT_EQ(applied.of(results.runs[0]), nullptr);
    EXPECT_DOUBLE_EQ(applied.of(results.runs[2])->total(), 100);
    EXPECT_EQ(applied.of(results.runs[2])->records_read(), 1);
}

// A window that leaves out its rate has it from its steps and span; one
// with neither is no rate.
TEST(AppliedLoad, AWindowsRateIsItsOwnOrItsStepsOverItsSpan) {
    LoadRecord run;
    EXPECT_FALSE(window_rate(run).has_value());
    run.window.emplace();
    run.window->count = 300;
    EXPECT_FALSE(window_rate(run).has_value());
    run.window->ns = 1500000000;
    EXPECT_DOUBLE_EQ(*window_rate(run), 200.0);
    run.window->per_s = 199.5;
    EXPECT_DOUBLE_EQ(*window_rate(run), 199.5);
}

}  // namespace
