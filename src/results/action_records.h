// The precise records of the loads' runs and of the data base build, put
// together from the figures the actions keep (the JSON of them stays in the
// .cpp file).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/action_outcome.h"
#include "platform/cache_mode.h"
#include "results/run_recorder.h"
#include "setup/setup_values.h"

// A count of the load's own, by its name in the record ("read_errors").
struct NamedCount {
    const char* name;
    int64_t value;
};

struct LoadRun {
    int load = 0;            // 1, 2 or 3
    int run = 0;             // 1, 2, ... in this start of the load
    int64_t count = 0;       // the run's steps
    int32_t start_time = 0;  // the calendar time the run started at
    std::vector<NamedCount> counts;
    // The data base load names the lock warning that stood (null when none);
    // the file loads have no such field.
    bool watches_locks = false;
    const char* lock_warning = nullptr;
    // The file loads: the bytes the run's transfers moved and the size of
    // their work file. The data base load's transfers (header reads, nodes
    // and records read and written) are not counted, and it has two files.
    std::optional<int64_t> bytes;
    std::optional<int64_t> file_size;
    // The file the load works on (its work file, the index file): the
    // record names the mount that holds its directory.
    const char* file_name = "";
    // How its transfers met the cache (the data base load's, under
    // --cache direct, are those of drop).
    CacheMode cache = CacheMode::keep;
};

// Builds the run's record ("load": load, run, ns, count, per_s, the step
// latency, the samples, the load's own counts, and bytes, mb_per_s and
// file_size where it has them), its span the recorder's run, and appends it
// beside the setup's CSV result file; the record and its fate go into the
// outcome.
void append_load_record(ActionOutcome& outcome, const RunRecorder& recorder, const LoadRun& run,
                        const SetupValues& setup);

// What a build made, as its record says it; a build that could not create
// its files made nothing, and its figures stay 0.
struct BuildFigures {
    int16_t levels = 0;
    int32_t start_time = 0;
    int64_t ns = 0;  // without the time its lock watch took
    int32_t nodes = 0;
    int32_t records = 0;
    int64_t bytes = 0;
    bool completed = false;  // every block and the commits reached the files
    const char* lock_warning = nullptr;
};

// Builds the build's record ("build": levels, nodes, records, bytes, ns,
// mb_per_s, completed, lock_warning), its span from the start of the action
// of the outcome to now, and appends it like a load's.
void append_build_record(ActionOutcome& outcome, const BuildFigures& build,
                         const SetupValues& setup);
