// vexbench-run fleet: one run of many stations, started by mpirun. Rank 0
// is the test station, ranks 1 to N-1 are the load stations.
#pragma once

#include <string>
#include <vector>

#include "helpers/run/run_setup.h"

struct FleetOptions {
    std::vector<int> loads;  // taken in turn by the load stations
    double warmup_s = 10.0;  // from all loads running to the TIMED Test
    bool load_type_given = false;
    std::string load_type;  // Latin-1; else the plan's words
    bool scale = false;     // a TIMED Test with 0, 1, 2, 4 ... N-1 load stations
    bool build = false;     // build the data base first, whether or not it is there
    bool quiet = false;
};

// This rank's part of the run; its exit status. mpirun's own status is the
// worst of its ranks', and only the test station says that a run failed.
int run_fleet(int argc, char** argv, const FleetOptions& options, const SetupChoice& setup);
