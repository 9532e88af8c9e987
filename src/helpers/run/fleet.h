// vexbench-run fleet: one run of many stations, started by mpirun. Rank 0
// is the test station, ranks 1 to N-1 are the load stations.
#pragma once

#include "helpers/run/fleet_plan.h"
#include "helpers/run/run_setup.h"

// This rank's part of the run; its exit status. mpirun's own status is the
// worst of its ranks', and only the test station says that a run failed.
int run_fleet(int argc, char** argv, const FleetOptions& options, const SetupChoice& setup);
