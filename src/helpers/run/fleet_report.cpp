#include "helpers/run/fleet_report.h"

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
        const std::string id = id_of(nlohmann::json::parse(record, nullptr, false));
        if (!id.empty() && !done.insert(id).second) continue;
        append_precise_line(outcome, record, setup_values().csv_result_file);
    }
    return outcome;
}

std::string fleet_table(const std::string& run_id, const std::vector<PhaseFigures>& phases) {
    std::string table = "Fleet run " + run_id + "\n";
    for (const PhaseFigures& phase : phases) {
        table += "\nPhase " + std::to_string(phase.phase) + ": " + phase.plan + "\n";
        if (!phase.stations.empty()) {
            char line[160];
            std::snprintf(line, sizeof line, "  %-5s %-24s %-5s %14s %12s\n", "rank", "host",
                          "load", "steps", "steps/s");
            table += line;
            for (const StationRun& run : phase.stations) {
                const nlohmann::json figures = run.record.is_object()
                                                   ? run.record.value("load", nlohmann::json())
                                                   : nlohmann::json();
                if (figures.is_object()) {
                    std::snprintf(line, sizeof line, "  %-5d %-24s %-5d %14.0f %12.1f\n", run.rank,
                                  run.host.c_str(), run.load, number_at(figures, "count"),
                                  number_at(figures, "per_s"));
                } else {
                    std::snprintf(line, sizeof line, "  %-5d %-24s %-5d %14s %12s\n", run.rank,
                                  run.host.c_str(), run.load, "-", "-");
                }
                table += line;
            }
        }
        table += "  TIMED Test\n";
        table +=
            timed_figures_table(phase.timed.is_object() ? phase.timed.dump() : std::string(), "  ");
    }
    return table;
}
