/*
 * Turns the figures of a finished load run or data base build into one JSON record. Both functions
 * fix the span first, take the common fields from record_start, add their own figures under a key
 * named like the record's type, and hand the result to append_record, which passes it on to the
 * outcome and the precise file.
 */
#include "results/action_records.h"

#include "results/precise_results.h"
#include "results/record_json.h"

void append_load_record(ActionOutcome& outcome, const RunRecorder& recorder, const LoadRun& run,
                        const SetupValues& setup) {
    // The recorder's own marks bound the run, so the time spent putting the record together stays
    // out of it.
    const RecordSpan span{recorder.started(), recorder.finished()};
    nlohmann::json record =
        record_start("load", run.start_time, setup, span, run.file_name, run.cache);
    nlohmann::json load{
        {"load", run.load},
        {"run", run.run},
        {"ns", recorder.ns()},
        {"count", run.count},
        {"per_s", per_second(run.count, recorder.ns())},
        {"latency_ns", latency_json(recorder.latency_ns())},
        {"samples", samples_json(recorder.samples())},
    };
    // These become members of the load object itself, so a count named like a field above, such as
    // "count", would replace that field.
    for (const NamedCount& count : run.counts) load[count.name] = count.value;
    if (run.watches_locks) {
        // The null is made explicitly because a JSON string cannot be built from a null char
        // pointer.
        load["lock_warning"] = run.lock_warning != nullptr ? nlohmann::json(run.lock_warning)
                                                           : nlohmann::json(nullptr);
    }
    // Tests whether a value is present, not its size: a run that moved 0 bytes still gets both
    // fields.
    if (run.bytes) {
        load["bytes"] = *run.bytes;
        load["mb_per_s"] = megabytes_per_second(*run.bytes, recorder.ns());
    }
    if (run.file_size) load["file_size"] = *run.file_size;
    // A fleet's load station: its figures while the test station timed.
    if (recorder.has_window()) {
        load["window"] = {
            {"ns", recorder.window_ns()},
            {"count", recorder.window_steps()},
            {"per_s", per_second(recorder.window_steps(), recorder.window_ns())},
            {"latency_ns", latency_json(recorder.window_latency_ns())},
        };
    }
    record["load"] = load;
    append_record(outcome, record, setup.csv_result_file);
}

void append_build_record(ActionOutcome& outcome, const BuildFigures& build,
                         const SetupValues& setup) {
    // Taken before record_start, whose mount and host lookups would otherwise lengthen the span.
    // It can exceed build.ns, which leaves out the lock watch.
    const RecordSpan span{outcome.started, time_mark_now()};
    // The build writes as it always does, whatever the run's cache mode.
    nlohmann::json record =
        record_start("build", build.start_time, setup, span, setup.index_file, CacheMode::keep);
    record["build"] = {
        {"levels", build.levels},
        {"nodes", build.nodes},
        {"records", build.records},
        {"bytes", build.bytes},
        {"ns", build.ns},
        {"mb_per_s", megabytes_per_second(build.bytes, build.ns)},
        {"completed", build.completed},
        {"lock_warning", build.lock_warning != nullptr ? nlohmann::json(build.lock_warning)
                                                       : nlohmann::json(nullptr)},
    };
    append_record(outcome, record, setup.csv_result_file);
}
