// A fleet run over Open MPI. The ranks talk only through JSON messages that
// each one polls for (MPI_Improbe, MPI_Test): no rank ever waits in an MPI
// call without a deadline of its own, so that a station that fails, hangs or
// dies cannot hold the others. Each action (a load, the build, the TIMED
// Test) runs in a process of its own beside its rank (ActionProcess), with
// one thread and no MPI, and is told to stop through memory the two share.
//
// A rank that dies outright ends the job through mpirun, which then sends
// SIGTERM to the others: every action's process ends its load then as after
// ESC and N, and its work file goes with it; the action's process of the
// rank that died gets SIGTERM from its kernel the same way.
//
// The test station (rank 0) and each load station say that they are alive
// once a second, from the rank, which only waits and talks while its action
// runs beside it; a rank not heard from for 10 s counts as lost: one whose
// host or network went, or one that died under mpirun --enable-recovery
// (without it mpirun ends the whole job itself as soon as a rank dies).
#include "helpers/run/fleet.h"

#include <mpi.h>

#include <cstdio>

#include "helpers/run/fleet_link.h"
#include "helpers/run/load_station.h"
#include "helpers/run/test_station.h"
#include "platform/latin1_text.h"
#include "platform/system.h"
#include "results/precise_results.h"

std::string fleet::this_host() {
    char host[256];
    host_name(host, sizeof host);
    return utf8_of_latin1(host);
}

int run_fleet(int argc, char** argv, const FleetOptions& options, const SetupChoice& setup) {
    if (MPI_Init(&argc, &argv) != MPI_SUCCESS) {
        std::fprintf(stderr, "vexbench-run: Open MPI did not start\n");
        return 1;
    }
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    int rank = 0, size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (size < 2) {
        std::fprintf(stderr,
                     "vexbench-run: fleet needs at least two ranks (mpirun -np 2 or more): rank 0 "
                     "is the test station, the others are load stations\n");
        MPI_Finalize();
        return 2;
    }
    if (rank == 0) {
        TestStation station(size, options);
        return station.run(setup);
    }
    LoadStation station(rank);
    return station.run(setup);
}
