// What the test station of a fleet run makes of the records it gathered:
// the records its own precise result file lacks, and the table it prints at
// the end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Appends to the precise result file of the setup in effect those records
// whose id it does not hold yet (stations that write into the same directory
// have appended theirs already). The number appended; -1 when one did not
// reach the file.
int append_missing_records(const std::vector<nlohmann::json>& records);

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
// the whole seconds as the reports show them beside the precise seconds.
std::string fleet_table(const std::string& run_id, const std::vector<PhaseFigures>& phases);
