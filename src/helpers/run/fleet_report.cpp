#include "helpers/run/fleet_report.h"

#include <cstdio>
#include <set>

#include "results/precise_results.h"
#include "setup/setup_table.h"
#include "timed/timed_runner.h"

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

// The tests' names in the precise records, in the order of the reports' rows.
constexpr const char* precise_test_names[timed_test_count] = {
    "append", "sequential read", "sequential write", "random read", "random write"};

// The whole seconds as the reports show them, and the precise seconds.
std::string seconds_cell(double seconds, double precise) {
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f /%7.3f", seconds, precise);
    return text;
}

void timed_rows(std::string& table, const nlohmann::json& record) {
    const nlohmann::json& timed =
        record.is_object() ? record.value("timed", nlohmann::json()) : nlohmann::json();
    if (!timed.is_object() || !timed.contains("tests") || !timed["tests"].is_array()) {
        table += "  TIMED Test: not run, or no record made\n";
        return;
    }
    std::vector<double> sizes;
    for (const nlohmann::json& test : timed["tests"]) {
        const double size = number_at(test, "record_size");
        bool known = false;
        for (double s : sizes) known = known || s == size;
        if (!known) sizes.push_back(size);
    }
    table += "  TIMED Test (seconds as the reports show them / precise seconds)\n";
    table += "  Record size (bytes):";
    for (double size : sizes) {
        char cell[32];
        std::snprintf(cell, sizeof cell, " %16.0f", size);
        table += cell;
    }
    table += "\n";
    for (int t = 0; t < timed_test_count; ++t) {
        char label[32];
        std::snprintf(label, sizeof label, "  %-19s:", test_labels[t]);
        table += label;
        for (double size : sizes) {
            std::string cell = "               -";
            for (const nlohmann::json& test : timed["tests"]) {
                if (test.value("test", "") == precise_test_names[t] &&
                    number_at(test, "record_size") == size)
                    cell = seconds_cell(number_at(test, "seconds"), number_at(test, "ns") / 1e9);
            }
            table += " " + cell;
        }
        table += "\n";
    }
    if (timed.value("terminated", false)) table += "  (terminated: a series ended early)\n";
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
        timed_rows(table, phase.timed);
    }
    return table;
}
