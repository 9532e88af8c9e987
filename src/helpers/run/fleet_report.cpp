/*
 * Appends gathered records to the result file without repeating an id, and lays out the closing
 * table of a fleet run. The two jobs share no state. For the table, fleet_table goes through the
 * phases, has stations_table write the station rows and their sums, and leaves the TIMED Test's
 * figures to timed_figures_table. Fields that are absent or of another type are read as 0 or shown
 * as a dash, so a station without a record still gets its row.
 */
#include "helpers/run/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "helpers/run/outcome_print.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"

namespace {

std::string id_of(const nlohmann::json& record) {
    return record.is_object() && record.contains("id") && record["id"].is_string()
               ? record["id"].get<std::string>()
               : std::string();
}

// The checks come before the lookup because operator[] on a const object must not be given a key
// that is absent. An absent field and a real 0 look the same to the caller.
double number_at(const nlohmann::json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_number()
               ? object[name].get<double>()
               : 0.0;
}

}  // namespace

ActionOutcome append_gathered_records(const std::vector<std::string>& records) {
    ActionOutcome outcome;
    std::set<std::string> done;
    for (const std::string& record : records) {
        // With exceptions turned off, text that is not JSON parses to a discarded value, for which
        // id_of returns "".
        const std::string id = id_of(nlohmann::json::parse(record, nullptr, false));
        // Only a record with an id can be a duplicate; those without one are all appended, since
        // nothing tells them apart.
        if (!id.empty() && !done.insert(id).second) continue;
        append_precise_line(outcome, record, setup_values().csv_result_file);
    }
    return outcome;
}

namespace {

// The steps that failed in a load's run: at least those of the transfer
// that failed most.
double failed_steps(const nlohmann::json& load) {
    // Read and write errors may belong to the same step, so adding them could count it twice: 3
    // and 5 give 5, not 8.
    return std::max(number_at(load, "read_errors"), number_at(load, "write_errors"));
}

// A phase's load stations, a row each, and what each load type applied
// during the TIMED Test.
std::string stations_table(const PhaseFigures& phase) {
    std::string table;
    char line[240];
    std::snprintf(line, sizeof line, "  %-5s %-24s %-5s %14s %12s | %12s %10s %10s %10s\n", "rank",
                  "host", "load", "steps", "steps/s", "TIMED steps/s", "p50", "p99", "errors");
    table += line;
    // Per load type: stations, steps a second during the TIMED Test.
    double window_rate[4] = {0, 0, 0, 0};
    // Indexed by the load itself, 1 to 3; element 0 stays unused.
    int window_stations[4] = {0, 0, 0, 0};
    for (const StationRun& run : phase.stations) {
        // value() throws on anything but an object, hence the test first; a null record ends up in
        // the row of dashes below.
        const nlohmann::json figures =
            run.record.is_object() ? run.record.value("load", nlohmann::json()) : nlohmann::json();
        if (!figures.is_object()) {
            std::snprintf(line, sizeof line, "  %-5d %-24s %-5d %14s %12s | %12s %10s %10s %10s\n",
                          run.rank, run.host.c_str(), run.load, "-", "-", "-", "-", "-", "-");
            table += line;
            continue;
        }
        const nlohmann::json window = figures.value("window", nlohmann::json());
        std::string rate = "-", p50 = "-", p99 = "-";
        // Without a window the three cells keep their dashes and the station is left out of the
        // sums, while its whole-run figures are still printed.
        if (window.is_object()) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%.1f", number_at(window, "per_s"));
            rate = cell;
            const nlohmann::json latency = window.value("latency_ns", nlohmann::json::object());
            p50 = duration_text(number_at(latency, "p50"));
            p99 = duration_text(number_at(latency, "p99"));
            // Keeps the index inside the arrays; a station with another load number has its row
            // but adds to no sum.
            if (run.load >= 1 && run.load <= 3) {
                window_rate[run.load] += number_at(window, "per_s");
                ++window_stations[run.load];
            }
        }
        std::snprintf(line, sizeof line,
                      "  %-5d %-24s %-5d %14.0f %12.1f | %12s %10s %10s %10.0f\n", run.rank,
                      run.host.c_str(), run.load, number_at(figures, "count"),
                      number_at(figures, "per_s"), rate.c_str(), p50.c_str(), p99.c_str(),
                      failed_steps(figures));
        table += line;
    }
    double all = 0.0;
    int stations = 0;
    for (int load = 1; load <= 3; ++load) {
        if (window_stations[load] == 0) continue;
        std::snprintf(
            line, sizeof line, "  load %d, %d station%s, during the TIMED Test: %.1f steps/s\n",
            load, window_stations[load], window_stations[load] == 1 ? "" : "s", window_rate[load]);
        table += line;
        all += window_rate[load];
        stations += window_stations[load];
    }
    // Sums only what the lines above showed: two stations of load 1 at 100.0 in total and one of
    // load 3 at 50.0 give "all 3 load stations" and 150.0.
    if (stations > 0) {
        std::snprintf(line, sizeof line,
                      "  all %d load station%s, during the TIMED Test: %.1f steps/s\n", stations,
                      stations == 1 ? "" : "s", all);
        table += line;
    }
    return table;
}

}  // namespace

std::string fleet_table(const std::string& run_id, const std::string& locks,
                        const std::vector<PhaseFigures>& phases) {
    std::string table = "Fleet run " + run_id + "\n";
    if (!locks.empty()) table += "Locks: " + locks + "\n";
    for (const PhaseFigures& phase : phases) {
        table += "\nPhase " + std::to_string(phase.phase) + ": " + phase.plan + "\n";
        if (!phase.stations.empty()) table += stations_table(phase);
        table += "  TIMED Test\n";
        // timed_figures_table parses text, so the record is turned back into a string; "" for a
        // missing one makes it say that no test was timed.
        table +=
            timed_figures_table(phase.timed.is_object() ? phase.timed.dump() : std::string(), "  ");
    }
    return table;
}
