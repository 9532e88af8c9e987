// What the test station of a fleet run makes of the records it gathered:
// its own precise result file gets them, and the table it prints at the end
// shows them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/action_outcome.h"

// Appends the records (JSON lines) the load stations handed back to the
// precise result file of the setup in effect, each id once: the stations
// append none themselves, so each record reaches this file exactly once,
// whether the stations share its directory or not. The outcome says whether
// each reached it.
ActionOutcome append_gathered_records(const std::vector<std::string>& records);

// One load station's run in one phase, as the table shows it.
struct StationRun {
    int rank = 0;
    std::string host;  // UTF-8
    int load = 0;
    nlohmann::json record;  // its load record; null when it made none
};

// One phase: its number, its plan and the TIMED Test's record.
struct PhaseFigures {
    int phase = 0;
    std::string plan;
    nlohmann::json timed;  // null when the TIMED Test made no record
    std::vector<StationRun> stations;
};

// The closing table: for each phase the stations with their host, load,
// count and rate, and the TIMED Test's figures per test and record size,
// the whole seconds as the reports show them beside the precise seconds;
// below the run's name, what the lock check found (`locks`, when not "").
std::string fleet_table(const std::string& run_id, const std::string& locks,
                        const std::vector<PhaseFigures>& phases);
