/*
 * Matches load records to the TIMED Test runs of their phase and adds up their rates by load type.
 * The AppliedLoads constructor fills a map keyed by fleet run and phase, and the AppliedLoad
 * methods derive totals and the reason for a gap from its counters. A missing rate is counted
 * apart from the sums, so it is not mistaken for a rate of 0.
 */
#include "helpers/report/applied_load.h"

const std::array<const char*, load_type_count> applied_units = {"steps", "reads", "iterations"};

int64_t AppliedLoad::records_read() const {
    int64_t read = 0;
    for (int64_t count : records) read += count;
    return read;
}

// load must be 1 to 3, as it indexes the array unchecked. With 3 stations, records {2, 0, 1} and
// without_window {0, 0, 1}, loads 1 and 2 are known but 3 is not, so known() is false.
bool AppliedLoad::known(int load) const {
    return all_read() && without_window[static_cast<size_t>(load - 1)] == 0;
}

bool AppliedLoad::known() const {
    for (int load = 1; load <= load_type_count; ++load)
        if (!known(load)) return false;
    return true;
}

double AppliedLoad::total() const {
    double sum = 0;
    for (double rate : per_s) sum += rate;
    return sum;
}

std::string AppliedLoad::loads_run() const {
    std::string text;
    for (int load = 1; load <= load_type_count; ++load)
        if (records[static_cast<size_t>(load - 1)] > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(load);
    return text;
}

std::string AppliedLoad::unknown_reason() const {
    const std::string of_stations =
        std::to_string(load_stations) + (load_stations == 1 ? " load station" : " load stations");
    std::string reason;
    const int64_t read = records_read();
    if (read == 0 && load_stations > 0) {
        reason = "no load record of its " + of_stations + " was read";
    } else if (read < load_stations) {
        // With 1 record read for 3 stations this says 2 of its 3 were not read. The clause about
        // windows may follow after "; ".
        reason = "the load records of " + std::to_string(load_stations - read) + " of its " +
                 of_stations + " were not read";
    }
    int64_t without = 0;
    for (int64_t count : without_window) without += count;
    if (without > 0)
        reason += (reason.empty() ? "" : "; ") + std::to_string(without) + " of its " +
                  std::to_string(read) + (read == 1 ? " load record " : " load records ") +
                  (without == 1 ? "has" : "have") +
                  " no figures of the TIMED Test's window (a record of an older version, or a "
                  "run that did not span the test)";
    return reason;
}

std::optional<double> window_rate(const LoadRecord& run) {
    if (!run.window) return std::nullopt;
    if (run.window->per_s) return *run.window->per_s;
    // A span of 0 or less gives no rate, which also avoids dividing by zero. Otherwise 500 steps
    // in 2,000,000,000 ns make 250 a second.
    if (run.window->ns <= 0) return std::nullopt;
    return static_cast<double>(run.window->count) * 1e9 / static_cast<double>(run.window->ns);
}

AppliedLoads::AppliedLoads(const ResultSet& results) {
    // The runs must come first: they create the phases that the load records are looked up in. A
    // phase with 0 load stations gets its entry here too, and so counts as known.
    for (const CombinedRun& run : results.runs)
        if (run.fleet)
            phases_[{run.fleet->run, run.fleet->phase}].load_stations = run.fleet->load_stations;
    for (const SourcedLoad& entry : results.loads) {
        const LoadRecord& load = entry.run;
        // A record skipped here is not counted as read, so its phase can stay unknown.
        if (!load.origin.fleet || load.load < 1 || load.load > load_type_count) continue;
        const auto phase = phases_.find({load.origin.fleet->run, load.origin.fleet->phase});
        if (phase == phases_.end()) continue;  // no TIMED Test of that phase was read
        const size_t type = static_cast<size_t>(load.load - 1);
        AppliedLoad& applied = phase->second;
        // Counted before the rate is looked at, so without_window never exceeds records.
        ++applied.records[type];
        if (const auto rate = window_rate(load)) {
            applied.per_s[type] += *rate;
        } else {
            ++applied.without_window[type];
        }
    }
}

// The pointer leads into this object's map and must not outlive it.
const AppliedLoad* AppliedLoads::of(const CombinedRun& run) const {
    if (!run.fleet) return nullptr;
    const auto phase = phases_.find({run.fleet->run, run.fleet->phase});
    return phase == phases_.end() ? nullptr : &phase->second;
}

std::array<bool, load_type_count> AppliedLoads::types_run() const {
    std::array<bool, load_type_count> run{};
    // A record without a rate still marks its type as run.
    for (const auto& [key, applied] : phases_)
        for (size_t type = 0; type < run.size(); ++type)
            run[type] = run[type] || applied.records[type] > 0;
    return run;
}
