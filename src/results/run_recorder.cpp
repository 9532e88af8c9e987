#include "results/run_recorder.h"

#include "results/precise_results.h"

void RunRecorder::start() {
    latency_.clear();
    start_ns_ = monotonic_ns();
    last_ns_ = start_ns_;
    end_ns_ = start_ns_;
    skipped_ns_ = 0;
    samples_.start(start_ns_);
}

void RunRecorder::finish() {
    end_ns_ = monotonic_ns();
    samples_.reach(end_ns_);
}

nlohmann::json RunRecorder::record(int load, int run, int64_t count, int32_t start_time) const {
    nlohmann::json record = record_start("load", start_time);
    record["load"] = {
        {"load", load},
        {"run", run},
        {"ns", ns()},
        {"count", count},
        {"per_s", per_second(count, ns())},
        {"latency_ns", latency_json(summarize(latency_))},
        {"samples", samples_json(samples_)},
    };
    return record;
}
