/*
 * Builds the whole HTML page as one string: the helpers append tables, charts and notes to it in
 * reading order, and most sections are left out when the results hold nothing for them. TIMED runs
 * go one of two ways: those with precise figures feed the throughput, latency and scaling charts,
 * the rest the charts of whole seconds. A run's index in the result set, plus one, is its number
 * throughout the page. The applied loads are worked out once and shared by the table of runs and
 * the scaling charts. NaN stands for a missing figure on its way to a chart.
 */
#include "helpers/report/report_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "helpers/report/applied_load.h"
#include "helpers/report/load_figures.h"

namespace {

// Shortens exact multiples and leaves other sizes whole, so that two different sizes cannot get
// the same label: 2048 gives "2K", 1536 stays "1536", and 1572864, no whole number of megabytes,
// gives "1536K".
std::string size_label(int64_t bytes) {
    if (bytes >= 1048576 && bytes % 1048576 == 0) return std::to_string(bytes / 1048576) + "M";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + "K";
    return std::to_string(bytes);
}

// The same rule as size_label with the unit in words, for captions and the file size column:
// 4194304 gives "4 Mbytes", 1000 gives "1000 bytes".
std::string long_size_label(int64_t bytes) {
    if (bytes >= 1048576 && bytes % 1048576 == 0)
        return std::to_string(bytes / 1048576) + " Mbytes";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " Kbytes";
    return std::to_string(bytes) + " bytes";
}

// Three significant digits in the unit that suits the value.
std::string duration(double ns) {
    const char* unit = "ns";
    double value = ns;
    if (ns >= 1e9) {
        value = ns / 1e9;
        unit = "s";
    } else if (ns >= 1e6) {
        value = ns / 1e6;
        unit = "ms";
    } else if (ns >= 1e3) {
        value = ns / 1e3;
        // The two bytes are the micro sign in UTF-8, the page's character set. The s may follow
        // directly, since it is no hex digit and so ends the escape.
        unit = "\xc2\xb5s";
    }
    // The decimals follow the scaled value, not the nanoseconds: 12345 ns becomes 12.345, is at
    // least 10 and so gets one decimal, "12.3 µs"; 1234567 ns gets two, "1.23 ms".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    // Values below 1000 ns come from whole nanoseconds, so decimals would only add zeros: 5 gives
    // "5 ns", not "5.00 ns".
    return fixed(value, unit[0] == 'n' ? 0 : decimals) + " " + unit;
}

// A rate to three significant digits or more: 16600, 812, 12.5, 0.25.
std::string rate_text(double value) {
    return fixed(value, value >= 100 ? 0 : value >= 10 ? 1 : 2);
}

// Load numbers start at 1, so these tables and the ones below are indexed with the load less one.
constexpr const char* load_names[] = {"network speed", "hard disk access", "data base"};
// What a load counts: a step of load 1, a record read by load 2, an
// iteration of load 3.
constexpr const char* load_counts[] = {"steps", "records read", "iterations"};
constexpr const char* load_count_heads[] = {"Steps", "Records read", "Iterations"};

// The index counts from 0 and the page from 1, so the name matches the first column of the table
// of runs.
std::string run_name(const CombinedRun& run, size_t index) {
    return "Run " + std::to_string(index + 1) + (run.load_type.empty() ? "" : ": " + run.load_type);
}

// "VEXBENCH.CSV:1 (CSV report)": where each part of a run stands.
std::string piece_text(const RunPiece& piece) {
    const char* kind = piece.kind == RunPiece::Kind::csv    ? "CSV report"
                       : piece.kind == RunPiece::Kind::text ? "text report"
                                                            : "precise record";
    return piece.file + ":" + std::to_string(piece.line) + " (" + kind + ")";
}

// Escapes its text, so strings taken from the result files go through here and may hold < or &
// without breaking the table.
std::string cell(const std::string& text) {
    return "<td>" + html_escape(text) + "</td>";
}
// Puts its text into the page as it is, so it is meant for text built here from numbers, units and
// fixed words. A string out of a record belongs in cell instead.
std::string number_cell(const std::string& text) {
    return "<td class=\"number\">" + text + "</td>";
}
// A missing time still gives a cell, an empty one; leaving it out would shift the rest of the row
// under the wrong heads. The helpers below keep to the same rule.
std::string date_cell(const std::optional<int64_t>& time) {
    return "<td class=\"date\">" + (time ? utc_time_text(*time) : "") + "</td>";
}
std::string count_cell(const std::optional<int64_t>& value) {
    return number_cell(value ? std::to_string(*value) : "");
}
std::string duration_cell(const std::optional<int64_t>& ns) {
    return number_cell(ns ? duration(static_cast<double>(*ns)) : "");
}
std::string station_text(const std::optional<int64_t>& station) {
    return station ? std::to_string(*station) : "";
}

// "1a2b3c4d, phase 2: 3 load stations: 2 x 3, 1 x 1". The first digits of
// the fleet's run tell its runs apart on the page; the tidy outputs carry
// all of them.
std::string fleet_text(const FleetPhase& fleet) {
    // The number of stations is spelled out only when the record has no plan, with the singular
    // for one: "1a2b3c4d, phase 1: 1 load station".
    const int64_t n = fleet.load_stations;
    return fleet.run.substr(0, 8) + ", phase " + std::to_string(fleet.phase) + ": " +
           (fleet.plan.empty() ? std::to_string(n) + (n == 1 ? " load station" : " load stations")
                               : fleet.plan);
}

// Needs a run with precise figures, which the caller must check first. Tests that a terminated run
// did not get to are passed over, so the sum is the time really measured: 1500000000 ns and
// 500000000 ns give 2.
double measured_seconds(const CombinedRun& run) {
    double ns = 0;
    for (const auto& row : *run.precise)
        for (const PreciseFigures& figures : row)
            if (figures.present) ns += static_cast<double>(figures.ns);
    return ns / 1e9;
}

// An applied load's steps a second: a phase without load stations applied
// none, said as 0.
std::string applied_text(double per_s) {
    // Without this case rate_text would print 0 as "0.00", which reads like a small rate rounded
    // down.
    return per_s == 0 ? "0" : rate_text(per_s);
}

// The load a fleet phase's stations applied, per load type the fleets ran
// and in all: a cell each, "unknown" where it is, empty for a run that is
// no fleet phase.
std::string applied_cells(const AppliedLoad* applied,
                          const std::array<bool, load_type_count>& run) {
    std::string cells;
    for (int load = 1; load <= load_type_count; ++load) {
        if (!run[static_cast<size_t>(load - 1)]) continue;
        // A single load can be known while the total is not, so each cell asks for itself. A
        // missing figure is written as "unknown" and not as 0, which would claim an idle server.
        cells += number_cell(!applied               ? ""
                             : applied->known(load) ? applied_text(applied->per_s[load - 1])
                                                    : "unknown");
    }
    return cells + number_cell(!applied           ? ""
                               : applied->known() ? applied_text(applied->total())
                                                  : "unknown");
}

// The heads to applied_cells: the same load types in the same order, then the total. A load type
// that no fleet ran gets no column.
std::string applied_heads(const std::array<bool, load_type_count>& run) {
    std::string heads;
    for (int load = 1; load <= load_type_count; ++load)
        if (run[static_cast<size_t>(load - 1)])
            heads += "<th>Load " + std::to_string(load) + " applied (" + applied_units[load - 1] +
                     "/s)</th>";
    return heads + "<th>All loads applied (steps/s)</th>";
}

constexpr const char* cache_note =
    "<p class=\"note\">Cache: how the run's transfers met the client's cache (--cache): keep, "
    "the cache as the system keeps it, so that reads may be answered from memory on the "
    "station; drop, the work file committed and its cached pages dropped before each read "
    "test and each load run; direct, transfers with O_DIRECT past the cache.</p>\n";

// How a record's transfers met the client's cache ("keep", "drop",
// "direct"); "" where no record says it (a report alone, an older record).
std::string cache_text(const OtherFields& record_other) {
    // The key is looked up before it is used, because the const operator[] of this JSON library
    // may not be called with a key that is missing.
    if (!record_other.is_object() || !record_other.contains("cache")) return "";
    const OtherFields& cache = record_other["cache"];
    return cache.is_string() ? cache.get<std::string>() : "";
}

// Writes the table and its notes. The heads and the row built in the loop list the columns
// separately, so a new column has to be put in both, at the same place and under the same
// condition.
void runs_table(std::string& page, const ResultSet& results, const AppliedLoads& applied) {
    // The fleet's columns only where a run of many stations was read.
    const bool fleets = std::any_of(results.runs.begin(), results.runs.end(),
                                    [](const CombinedRun& run) { return run.fleet.has_value(); });
    const std::array<bool, load_type_count> types = applied.types_run();
    page +=
        "<table id=\"runs\">\n<thead><tr><th>Run</th><th>Date (UTC)</th><th>Host</th>"
        "<th>Station</th><th>LAN name</th><th>Load type</th><th>Evaluator</th><th>Comment</th>"
        "<th>File size</th><th>Record sizes</th><th>Total time (s)</th>"
        "<th>Measured (s)</th><th>Cache</th>" +
        (fleets ? "<th>Fleet</th>" + applied_heads(types) : "") +
        "<th>Read from</th></tr></thead>\n<tbody>\n";
    // Collects list items on the phases whose applied load is unknown while the rows are written;
    // they follow in the note below the table.
    std::string unknown;
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const CombinedRun& run = results.runs[r];
        std::string sizes;
        for (int64_t size : run.record_sizes)
            sizes += (sizes.empty() ? "" : " ") + size_label(size);
        std::string from;
        for (const RunPiece& piece : run.pieces)
            from += (from.empty() ? "" : ", ") + piece_text(piece);
        if (run.terminated) from += " (terminated)";
        const AppliedLoad* phase = applied.of(run);
        // A null phase is no fleet phase and needs no explanation; only a phase that exists and is
        // not known is listed with its reason.
        if (phase && !phase->known())
            unknown += "<li>Run " + std::to_string(r + 1) + ": " +
                       html_escape(phase->unknown_reason()) + "</li>\n";
        page +=
            "<tr><td>" + std::to_string(r + 1) + "</td>" + date_cell(run.start) + cell(run.host) +
            cell(station_text(run.station)) + cell(run.lan_name) + cell(run.load_type) +
            cell(run.evaluator) + cell(run.comment) + cell(long_size_label(run.file_size)) +
            cell(sizes) +
            number_cell(std::isfinite(run.total_time) ? fixed(run.total_time, 1) : "") +
            number_cell(run.precise ? fixed(measured_seconds(run), 3) : "") +
            cell(cache_text(run.record_other)) +
            (fleets ? cell(run.fleet ? fleet_text(*run.fleet) : "") + applied_cells(phase, types)
                    : "") +
            cell(from) + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
    page += cache_note;
    if (!fleets) return;
    page +=
        "<p class=\"note\">A fleet phase's applied load is what its load stations applied while "
        "the test station timed its TIMED Test: the steps a second of each station's run in that "
        "window, as its load record gives them, summed per load (load 1: one-byte write, commit "
        "and read cycles; load 2: 1025-byte random reads; load 3: data base iterations) and over "
        "all of them, different kinds of steps counted alike. A phase without load stations "
        "applied none.";
    // The note's paragraph is still open here. It is closed at once when nothing is unknown, else
    // after one more sentence that leads to the list.
    if (unknown.empty()) {
        page += "</p>\n";
        return;
    }
    page +=
        " It is unknown, and never taken for 0, where a station's figures are missing:</p>\n"
        "<ul class=\"note\">\n" +
        unknown + "</ul>\n";
}

// The record sizes of the runs a chart shows, in order, as its categories.
std::vector<int64_t> sizes_of(const ResultSet& results, bool precise) {
    // The set drops duplicates and sorts ascending, and the binary search in category depends on
    // that order.
    std::set<int64_t> sizes;
    for (const CombinedRun& run : results.runs)
        if (run.precise.has_value() == precise)
            sizes.insert(run.record_sizes.begin(), run.record_sizes.end());
    return {sizes.begin(), sizes.end()};
}

// The file sizes of the runs a chart shows, in order. Runs of several file
// sizes are told apart: the caption names the sizes, and each series says
// its run's behind its name.
struct FileSizes {
    // Ascending and without duplicates, which add keeps up and its own binary search needs.
    std::vector<int64_t> sizes;
    bool several() const { return sizes.size() > 1; }
    void add(int64_t size) {
        // Finds the first size not below the new one and inserts there unless it is the same:
        // adding 2 Mbytes to 1 and 4 Mbytes puts it between them, adding 4 again changes nothing.
        const auto at = std::lower_bound(sizes.begin(), sizes.end(), size);
        if (at == sizes.end() || *at != size) sizes.insert(at, size);
    }
    // ", runs of 2 file sizes: 1 Mbytes, 4 Mbytes", or nothing.
    std::string caption() const {
        if (!several()) return "";
        std::string text = ", runs of " + std::to_string(sizes.size()) + " file sizes: ";
        for (size_t i = 0; i < sizes.size(); ++i)
            text += (i ? ", " : "") + long_size_label(sizes[i]);
        return text;
    }
    // Empty when the runs share one size, where the note would tell nothing. It depends on the
    // sizes seen so far, so it is to be asked after the last add.
    std::string note(int64_t size) const {
        return several() ? "file of " + long_size_label(size) : "";
    }
};

FileSizes file_sizes_of(const ResultSet& results, bool precise) {
    FileSizes sizes;
    for (const CombinedRun& run : results.runs)
        if (run.precise.has_value() == precise) sizes.add(run.file_size);
    return sizes;
}

std::vector<std::string> size_labels(const std::vector<int64_t>& sizes) {
    std::vector<std::string> labels;
    for (int64_t size : sizes) labels.push_back(size_label(size));
    return labels;
}

// The x of a point on an axis of categories is the position of its size in the list: with sizes
// 512, 1024 and 4096, a record size of 1024 stands at 1. The size must be in the list, or the
// position found is that of the next larger one.
double category(const std::vector<int64_t>& sizes, int64_t size) {
    return static_cast<double>(std::lower_bound(sizes.begin(), sizes.end(), size) - sizes.begin());
}

// One chart per test of a figure of the precise records; none when no run
// has that figure.
template <typename Figure>
void precise_charts(std::string& page, const ResultSet& results, const std::string& id,
                    const std::string& what, const std::string& y_label, Figure figure) {
    // The categories come from all the precise runs together, so runs with different record sizes
    // share one axis and equal sizes stand above each other.
    const std::vector<int64_t> sizes = sizes_of(results, true);
    const FileSizes file_sizes = file_sizes_of(results, true);
    for (int test = 0; test < timed_test_count; ++test) {
        Chart chart;
        chart.id = id + "-" + std::to_string(test);
        chart.caption = std::string(timed_test_labels[test]) + ": " + what + " by record size" +
                        file_sizes.caption();
        chart.x_label = "record size (bytes)";
        chart.y_label = y_label;
        chart.categories = size_labels(sizes);
        chart.logarithmic_when_wide = true;
        // Set by the first finite value. It is kept per test, so a test without any such figure
        // loses its chart while the others are drawn.
        bool any = false;
        for (size_t r = 0; r < results.runs.size(); ++r) {
            const CombinedRun& run = results.runs[r];
            if (!run.precise) continue;
            // The series carries the run's index and not its place in this chart: runs without
            // precise figures are skipped, yet a run keeps the same number from chart to chart.
            ChartSeries series{run_name(run, r), static_cast<int>(r), {}, {}, false};
            series.note = file_sizes.note(run.file_size);
            for (size_t c = 0; c < run.record_sizes.size(); ++c) {
                // Columns run parallel to the run's record sizes, so c picks the figure and its
                // size alike.
                const double y = figure((*run.precise)[test][c]);
                any = any || std::isfinite(y);
                // A missing figure is added as a NaN point and not dropped, so the series keeps a
                // point for each of the run's record sizes.
                series.points.push_back({category(sizes, run.record_sizes[c]), y});
            }
            chart.series.push_back(std::move(series));
        }
        if (any) page += draw_chart(chart);
    }
}

// The record's own MB/s; one that leaves it out has it from its bytes and
// nanoseconds.
double throughput(const PreciseFigures& figures) {
    // A NaN result means no figure: the charts test it with isfinite, and the table leaves its
    // cell empty.
    if (!figures.present) return NAN;
    if (figures.mb_per_s) return *figures.mb_per_s;
    if (figures.ns <= 0) return NAN;
    // Bytes per nanosecond times 1000 is 10^6 bytes per second: 1048576 bytes in 10000000 ns give
    // 104.8576 MB/s. The test above keeps a zero time out of the division.
    return static_cast<double>(figures.bytes) * 1e3 / static_cast<double>(figures.ns);
}

// The unit of the latency charts, from the largest p99 shown.
struct LatencyUnit {
    // Nanoseconds in one unit: a latency is divided by it before it is drawn.
    double ns = 1;
    const char* name = "ns";
};

// One unit is chosen for all the latency charts, so that they can be compared with each other.
// With a largest p99 of 2500000 ns it is ms, and a p99 of 40000 ns is then drawn at 0.04.
LatencyUnit latency_unit(const ResultSet& results) {
    double top = 0;
    for (const CombinedRun& run : results.runs)
        if (run.precise)
            for (const auto& row : *run.precise)
                for (const PreciseFigures& figures : row)
                    if (figures.present && figures.latency)
                        top = std::max(top, static_cast<double>(figures.latency->p99));
    if (top >= 1e9) return {1e9, "s"};
    if (top >= 1e6) return {1e6, "ms"};
    if (top >= 1e3) return {1e3, "\xc2\xb5s"};
    // Below 1000 ns, and also when no run has a latency at all, the defaults stand: ns with a
    // divisor of 1.
    return {};
}

// Every test's figures at every record size: its time, rates and latency.
void figures_table(std::string& page, const ResultSet& results) {
    // The rows are gathered before the head is written, so that a set without any figures leaves
    // no empty table behind.
    std::string rows;
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const CombinedRun& run = results.runs[r];
        if (!run.precise) continue;
        for (int test = 0; test < timed_test_count; ++test)
            for (size_t c = 0; c < run.record_sizes.size(); ++c) {
                const PreciseFigures& figures = (*run.precise)[test][c];
                if (!figures.present) continue;
                const double mb = throughput(figures);
                // Times and latencies here take the unit that suits the single value, unlike the
                // charts, whose points have to share one.
                rows += "<tr><td>" + std::to_string(r + 1) + "</td>" +
                        cell(timed_test_labels[test]) +
                        number_cell(size_label(run.record_sizes[c])) +
                        number_cell(duration(static_cast<double>(figures.ns))) +
                        number_cell(std::isfinite(mb) ? rate_text(mb) : "") +
                        number_cell(figures.ops_per_s ? rate_text(*figures.ops_per_s) : "");
                if (figures.latency) {
                    const Latency& l = *figures.latency;
                    for (int64_t ns : {l.p50, l.p90, l.p99, l.p999, l.max})
                        rows += number_cell(duration(static_cast<double>(ns)));
                } else {
                    // Five empty cells stand in for p50, p90, p99, p99.9 and max, the columns the
                    // row would otherwise lack.
                    for (int i = 0; i < 5; ++i) rows += number_cell("");
                }
                rows += "</tr>\n";
            }
    }
    if (rows.empty()) return;
    page +=
        "<table id=\"latency\">\n<thead><tr><th>Run</th><th>Test</th><th>Record size</th>"
        "<th>Time</th><th>MB/s</th><th>Operations/s</th><th>p50</th><th>p90</th><th>p99</th>"
        "<th>p99.9</th><th>max</th></tr></thead>\n<tbody>\n" +
        rows + "</tbody>\n</table>\n";
}

// The runs of one fleet run, by the number of load stations of their phase.
struct FleetRuns {
    std::string run;
    // Pointers into the result set's vector of runs. They stay valid as long as that vector is not
    // changed, which holds for the building of the page, as it takes the results as const.
    std::vector<const CombinedRun*> phases;
};

// The fleet runs whose phases had different numbers of load stations: what
// a chart of scaling can be drawn from.
std::vector<FleetRuns> scaling_runs(const ResultSet& results) {
    std::vector<FleetRuns> fleets;
    for (const CombinedRun& run : results.runs) {
        // Both are needed: the fleet gives the place on the axis, the precise figures the value.
        // The scaling functions dereference them without asking again.
        if (!run.fleet || !run.precise) continue;
        auto same = std::find_if(fleets.begin(), fleets.end(),
                                 [&](const FleetRuns& f) { return f.run == run.fleet->run; });
        // Goes on with the iterator that insert returns, since the old one is no longer valid once
        // the vector has grown. The new entry gets its first phase in the next step, so no fleet
        // in the list is empty.
        if (same == fleets.end()) same = fleets.insert(fleets.end(), {run.fleet->run, {}});
        same->phases.push_back(&run);
    }
    std::vector<FleetRuns> scaling;
    for (FleetRuns& fleet : fleets) {
        // The order is by load stations, and phases with equal numbers keep their order in the
        // result set.
        std::stable_sort(fleet.phases.begin(), fleet.phases.end(),
                         [](const CombinedRun* a, const CombinedRun* b) {
                             return a->fleet->load_stations < b->fleet->load_stations;
                         });
        // After the sort the first and last phase hold the smallest and largest number of
        // stations, so comparing the two is enough: 0, 1, 2 is kept, while 1, 1 or a single phase
        // is dropped.
        if (fleet.phases.front()->fleet->load_stations != fleet.phases.back()->fleet->load_stations)
            scaling.push_back(std::move(fleet));
    }
    return scaling;
}

// What a set of scaling charts draws the phases against: the x of each
// phase, NaN for a phase that is not drawn.
struct ScalingAxis {
    std::string id;       // "scaling": the charts "scaling-0" ... and "scaling-p99-0" ...
    std::string against;  // for the caption: "load stations"
    std::string label;    // the x axis's title
    std::function<double(const CombinedRun&)> x;
};

// The figure of one test at one record size of a phase: its MB/s, or its
// p99 latency in the unit's; NaN where the phase has none.
double scaling_figure(const CombinedRun& run, int test, int64_t size, bool latency,
                      const LatencyUnit& unit) {
    // The column is looked up by size for each phase, since the phases of a fleet need not have
    // the same record sizes in the same places.
    const auto column = std::find(run.record_sizes.begin(), run.record_sizes.end(), size);
    if (column == run.record_sizes.end()) return NAN;
    const PreciseFigures& figures =
        (*run.precise)[test][static_cast<size_t>(column - run.record_sizes.begin())];
    if (!latency) return throughput(figures);
    if (!figures.present || !figures.latency) return NAN;
    return static_cast<double>(figures.latency->p99) / unit.ns;
}

// Per test, MB/s and p99 latency against the axis, one line per record
// size (and fleet run, when there are several, and file size, when the
// phases had several: each says its file size then), its points in the
// order of the axis.
void scaling_charts(std::string& page, const std::vector<FleetRuns>& fleets,
                    const LatencyUnit& unit, const ScalingAxis& axis) {
    // Taken from the phases drawn here and not from all runs: a file size that occurs only outside
    // the fleets is not to appear in the captions.
    FileSizes file_sizes;
    for (const FleetRuns& fleet : fleets)
        for (const CombinedRun* run : fleet.phases) file_sizes.add(run->file_size);
    // All tests' MB/s charts come first, then all their p99 charts.
    for (const bool latency : {false, true})
        for (int test = 0; test < timed_test_count; ++test) {
            Chart chart;
            chart.id = axis.id + (latency ? "-p99-" : "-") + std::to_string(test);
            chart.caption = std::string("Scaling: ") + timed_test_labels[test] + ", " +
                            (latency ? "p99 latency" : "MB/s") + " against " + axis.against +
                            file_sizes.caption();
            chart.x_label = axis.label;
            chart.y_label = latency ? std::string("p99 latency (") + unit.name + ")" : "MB/s";
            chart.logarithmic_when_wide = true;
            bool any = false;
            for (const FleetRuns& fleet : fleets)
                for (int64_t file_size : file_sizes.sizes) {
                    // The union of the record sizes of this fleet's phases with this file size. A
                    // fleet that has no phase of that file size leaves the list empty and adds no
                    // line.
                    std::vector<int64_t> sizes;
                    for (const CombinedRun* run : fleet.phases)
                        if (run->file_size == file_size)
                            for (int64_t size : run->record_sizes)
                                if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                                    sizes.push_back(size);
                    std::sort(sizes.begin(), sizes.end());
                    for (int64_t size : sizes) {
                        // The first digits of the fleet's run go in front only when several fleets
                        // share the chart; with one they would repeat the same text on all its
                        // lines.
                        const std::string name =
                            (fleets.size() > 1 ? fleet.run.substr(0, 8) + ", " : "") +
                            "records of " + long_size_label(size);
                        // Numbered by its place in the chart. Lines are added even when they have
                        // no point, so a record size has the same number in the MB/s and the p99
                        // chart of a test.
                        ChartSeries series{
                            name, static_cast<int>(chart.series.size()), {}, {}, false};
                        series.note = file_sizes.note(file_size);
                        for (const CombinedRun* run : fleet.phases) {
                            const double x = axis.x(*run);
                            // Phases of another file size belong to another line. A phase without
                            // a finite x is dropped here too, which the sort below relies on: NaN
                            // has no place in an ordering.
                            if (run->file_size != file_size || !std::isfinite(x)) continue;
                            const double y = scaling_figure(*run, test, size, latency, unit);
                            any = any || std::isfinite(y);
                            series.points.push_back({x, y});
                        }
                        // The phases come by number of stations, but the load applied need not
                        // grow with it, so the points are sorted by their own x. Points at the
                        // same x keep the phases' order.
                        std::stable_sort(
                            series.points.begin(), series.points.end(),
                            [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
                        chart.series.push_back(std::move(series));
                    }
                }
            if (any) page += draw_chart(chart);
        }
}

// What each load's steps are, for the axis of a mix of them.
constexpr const char* step_kinds[] = {"one-byte write, commit and read cycles",
                                      "1025-byte random reads", "data base iterations"};

// The phases against the load their stations applied while the TIMED Test
// was timed. Where every phase's stations ran one load, the axis is that
// load's steps a second; with a mix of loads it is the sum of all their
// steps a second, different kinds of steps counted alike, which the page
// says. A phase whose applied load is unknown is left out, and said.
void applied_scaling(std::string& page, const ResultSet& results,
                     const std::vector<FleetRuns>& fleets, const LatencyUnit& unit,
                     const AppliedLoads& applied) {
    // Marks the load types found in any fleet's phases, also in those whose applied load is
    // unknown, so a phase that cannot be drawn still has its say in what the axis is called.
    std::array<bool, load_type_count> types{};
    size_t most_known = 0;
    // Only phases without load stations known: every point would stand at 0.
    bool loaded_known = false;
    std::string unknown;
    for (const FleetRuns& fleet : fleets) {
        // Counted per fleet, because a line joins the phases of one fleet run: two fleets with one
        // known phase each give two single points and no line. The largest count decides below.
        size_t known = 0;
        for (const CombinedRun* run : fleet.phases) {
            const AppliedLoad* phase = applied.of(*run);
            if (phase == nullptr) continue;
            for (size_t type = 0; type < types.size(); ++type)
                types[type] = types[type] || phase->records[type] > 0;
            if (phase->known()) {
                ++known;
                loaded_known = loaded_known || phase->load_stations > 0;
                continue;
            }
            // The pointer's distance from the first run is its index, plus one its number on the
            // page: the third run gives 3. This works because the phases point into the result
            // set's own vector.
            unknown += "<li>Run " + std::to_string(run - results.runs.data() + 1) + " (" +
                       html_escape(fleet_text(*run->fleet)) +
                       "): " + html_escape(phase->unknown_reason()) + "</li>\n";
        }
        most_known = std::max(most_known, known);
    }
    int only = 0;  // the one load every station ran, or 0
    // The first type found sets the load's number and a second turns it into -1, which stays. Load
    // 2 alone gives 2, loads 1 and 3 go from 1 to -1. The test for more than 0 below treats none
    // and several alike.
    for (int load = 1; load <= load_type_count; ++load)
        if (types[static_cast<size_t>(load - 1)]) only = only == 0 ? load : -1;
    // "one-byte write, commit and read cycles (load 1) and data base
    // iterations (load 3)".
    std::string ran;
    // Here left is the number of types still to be named, and it picks the separator. For loads 1
    // and 3 it starts at 2, falls to 1 after the first, which gives " and ", and to 0 after the
    // last, which gives nothing; with three types the first is followed by a comma.
    for (int load = 1, left = static_cast<int>(std::count(types.begin(), types.end(), true));
         load <= load_type_count; ++load) {
        if (!types[static_cast<size_t>(load - 1)]) continue;
        --left;
        ran += std::string(step_kinds[load - 1]) + " (load " + std::to_string(load) + ")" +
               (left > 1    ? ", "
                : left == 1 ? " and "
                            : "");
    }

    page += "<h3>Against the load applied</h3>\n";
    // A line needs two points of one fleet, and phases without load stations would all stand at 0,
    // so at least one known phase must have had some.
    if (most_known < 2 || !loaded_known) {
        page +=
            "<p class=\"note\">The TIMED figures are not drawn against the load the stations "
            "applied: no fleet run has it known for two phases or more, one of them with load "
            "stations.</p>\n";
    } else {
        ScalingAxis axis;
        axis.id = "applied";
        if (only > 0) {
            axis.against = "load " + std::to_string(only) + " applied";
            axis.label = axis.against + " (" + applied_units[only - 1] + " a second)";
            page +=
                "<p class=\"note\">The same figures against the load the load stations "
                "applied while each phase's TIMED Test was timed. Every station ran load " +
                std::to_string(only) + ", " + load_names[only - 1] +
                ": the axis is the sum of their " + step_kinds[only - 1] + " a second.</p>\n";
        } else {
            axis.against = "all loads applied";
            axis.label = "all loads applied (steps a second, different kinds summed)";
            page +=
                "<p class=\"note\">The same figures against the load the load stations "
                "applied while each phase's TIMED Test was timed. The stations ran different "
                "loads: the axis is the sum of all their steps a second, " +
                ran +
                " counted alike, though they are different kinds of steps. The table of runs "
                "gives each load's own.</p>\n";
        }
        // Holds a reference to the applied loads, so the axis must not outlive them; it is used up
        // within this call.
        axis.x = [&applied, only](const CombinedRun& run) {
            const AppliedLoad* phase = applied.of(run);
            // NAN is a float, and a lambda without a stated return type needs the same type from
            // all its returns, hence the conversion.
            if (phase == nullptr || !phase->known()) return double(NAN);
            return only > 0 ? phase->per_s[static_cast<size_t>(only - 1)] : phase->total();
        };
        scaling_charts(page, fleets, unit, axis);
    }
    // Follows the charts as well as the note that replaces them, so a phase missing from the chart
    // is explained either way.
    if (!unknown.empty())
        page +=
            "<p class=\"note\">Not drawn against the load applied, for it is unknown (never "
            "taken for 0):</p>\n<ul class=\"note\">\n" +
            unknown + "</ul>\n";
}

// For the runs that have no precise figures, the others being passed over. There is no test for
// finite values here, so five charts are drawn, one per timed test, and the axis is not given
// leave to turn logarithmic.
void seconds_charts(std::string& page, const ResultSet& results) {
    const std::vector<int64_t> sizes = sizes_of(results, false);
    const FileSizes file_sizes = file_sizes_of(results, false);
    for (int test = 0; test < timed_test_count; ++test) {
        Chart chart;
        chart.id = "chart-" + std::to_string(test);
        chart.caption = std::string(timed_test_labels[test]) + ": seconds by record size" +
                        file_sizes.caption();
        chart.x_label = "record size (bytes)";
        chart.y_label = "seconds";
        chart.categories = size_labels(sizes);
        for (size_t r = 0; r < results.runs.size(); ++r) {
            const CombinedRun& run = results.runs[r];
            if (run.precise) continue;
            // The index in the whole result set again, so the name fits the table of runs although
            // precise runs are left out here.
            ChartSeries series{run_name(run, r), static_cast<int>(r), {}, {}, false};
            series.note = file_sizes.note(run.file_size);
            for (size_t c = 0; c < run.record_sizes.size(); ++c)
                series.points.push_back(
                    {category(sizes, run.record_sizes[c]), run.seconds[test][c]});
            chart.series.push_back(std::move(series));
        }
        page += draw_chart(chart);
    }
}

// A long run is drawn from at most this many points, each the mean rate of
// the samples it stands for.
constexpr size_t rate_points = 600;

// "hosta (station 3), run 2, 2026-12-24 12:40:28 UTC"; station and run are left out when the
// record has none.
std::string load_run_name(const LoadRecord& run) {
    std::string name = run.origin.host;
    if (run.origin.station) name += " (station " + std::to_string(*run.origin.station) + ")";
    if (run.run) name += ", run " + std::to_string(*run.run);
    return name + ", " + utc_time_text(run.origin.start) + " UTC";
}

// The rate of each run over time. A run whose every step failed is drawn in
// grey: its rate is that of failing, no figure of the server. A last
// interval too short to give a rate is left out, and said below the chart.
void rate_chart(std::string& page, const ResultSet& results, int load) {
    Chart chart;
    chart.id = "rate-" + std::to_string(load);
    chart.caption =
        "Load " + std::to_string(load) + ", " + load_names[load - 1] + ": rate over each run";
    chart.x_label = "seconds since the run's start";
    chart.y_label = std::string(load_counts[load - 1]) + " per second";
    std::string left_out;
    for (const SourcedLoad& entry : results.loads) {
        const LoadRecord& run = entry.run;
        // An interval of 0 means that the record has no samples, so there is nothing to draw over
        // time. The run still has its row in the table.
        if (run.load != load || run.interval_s <= 0) continue;
        const std::string name = as_utf8(load_run_name(run));
        // Numbered within this chart, since load runs have no number of their own on the page.
        ChartSeries series{name, static_cast<int>(chart.series.size()), {}, {}, false};
        series.note = errors_mark(run, load_counts[load - 1]);
        series.muted = every_step_failed(run);
        // Given the limit on points, this does the joining of samples; each point is then drawn at
        // the end of the time it stands for.
        const RateCurve curve = rate_curve(run, rate_points);
        for (const RatePoint& point : curve.points)
            series.points.push_back({point.end_s, point.per_s});
        // Tells how long the dropped interval lasted and what it counted, so that the reader can
        // find what the curve lacks.
        if (curve.last_left_out)
            left_out += "<li>" + html_escape(name) + ": " + fixed(curve.last_s, 3) + " s of " +
                        std::to_string(run.interval_s) + " s, " + std::to_string(curve.last_count) +
                        " " + load_counts[load - 1] + "</li>\n";
        chart.series.push_back(std::move(series));
    }
    // Also skips the notes below, which would speak of a chart that is not there.
    if (chart.series.empty()) return;
    page += draw_chart(chart);
    const auto muted = std::count_if(chart.series.begin(), chart.series.end(),
                                     [](const ChartSeries& series) { return series.muted; });
    // The note speaks of an axis fitted to the other runs, so it is left out when all the runs
    // shown are grey and there are no others.
    if (muted > 0 && static_cast<size_t>(muted) < chart.series.size())
        page +=
            "<p class=\"note\">A run whose every step failed is drawn in grey, where it falls "
            "within the axis, which is fitted to the other runs.</p>\n";
    if (!left_out.empty())
        page +=
            "<p class=\"note\">A run's last interval is drawn at the rate of its own length, "
            "what the run's span leaves of it. Of these runs it lasted less than " +
            fixed(shortest_drawn_share * 100, 0) +
            " % of an interval, too short for its rate to say anything, and is left out "
            "of the chart; what it counted is in the run's count:</p>\n<ul class=\"note\">\n" +
            left_out + "</ul>\n";
}

// The record's own rate; one that leaves it out has it from its count and
// nanoseconds.
std::string per_second_text(const LoadRecord& run) {
    // The derived rate is count times 10^9 over nanoseconds: 5000 steps in 2000000000 ns give
    // "2500". Without a positive time the text is empty rather than a division by zero.
    if (run.per_s) return rate_text(*run.per_s);
    if (run.ns <= 0) return "";
    return rate_text(static_cast<double>(run.count) * 1e9 / static_cast<double>(run.ns));
}

// The rate's cell: grey for a run with errors (its steps that failed are
// counted in it), struck through as well where every step failed.
std::string rate_cell(const LoadRecord& run) {
    // Total failure is tested first, because the weaker test for any error would otherwise take
    // such a run and it would lose its strike. The class names are those of the page's style
    // sheet.
    const char* kind = every_step_failed(run)   ? "number failed"
                       : load_errors(run).any() ? "number with-errors"
                                                : "number";
    return std::string("<td class=\"") + kind + "\">" + per_second_text(run) + "</td>";
}

std::string error_cell(const std::optional<int64_t>& errors) {
    // Keeps two cases apart: an empty cell where the record has no error count, a plain 0 where it
    // counted none. Only a real number of errors is set off.
    if (!errors || *errors == 0) return count_cell(errors);
    return "<td class=\"number errors\">" + std::to_string(*errors) + "</td>";
}

// A table of one load's runs: its count, rate and step latency, its errors
// and, for the data base load, its reads, updates and locks. A run with
// errors has them said in a row of its own below, as has a run that showed
// a lock warning.
// A fleet's load run while the test station timed the TIMED Test: its
// rate and step latency in that window; "unknown" for a fleet's run whose
// record has no window.
std::string window_cell(const LoadRecord& run) {
    // The code below uses the window without a test of its own, so it relies on a rate being given
    // only for a run that has one.
    const std::optional<double> rate = window_rate(run);
    if (!rate) return cell(run.origin.fleet ? "unknown" : "");
    std::string text = rate_text(*rate) + " per second";
    if (run.window->latency)
        text += ", p50 " + duration(static_cast<double>(run.window->latency->p50)) + ", p99 " +
                duration(static_cast<double>(run.window->latency->p99));
    return number_cell(text);
}

void load_table(std::string& page, const ResultSet& results, int load) {
    // The fleet's columns only where a load run of a fleet is shown.
    const bool fleets =
        std::any_of(results.loads.begin(), results.loads.end(), [load](const SourcedLoad& entry) {
            return entry.run.load == load && (entry.run.origin.fleet || entry.run.window);
        });
    std::string head = "<th>Date (UTC)</th><th>Host</th><th>Station</th><th>Run</th>";
    if (fleets) head += "<th>Fleet</th>";
    head += std::string("<th>Length</th><th>") + load_count_heads[load - 1] +
            "</th><th>Per second</th><th>p50 of a step</th><th>p99 of a step</th>";
    if (fleets) head += "<th>During the TIMED Test</th>";
    if (load == 1) head += "<th>Read errors</th><th>Write errors</th>";
    if (load == 2) head += "<th>Read errors</th>";
    if (load == 3)
        head +=
            "<th>Reads</th><th>Updates</th><th>Index updates</th><th>Lock refusals</th>"
            "<th>Lock wait</th>";
    head += "<th>Cache</th><th>Read from</th>";
    // The 11 are date, host, station, run, length, count, rate, p50, p99, cache and read from. A
    // fleet adds 2 and the load's own columns 2, 1 or 5, so load 1 with a fleet has 15 and load 3
    // without one 16. A change of the head has to be counted here, or the rows of errors and
    // warnings no longer span the table.
    const int columns = 11 + (fleets ? 2 : 0) + (load == 1 ? 2 : load == 2 ? 1 : 5);
    const std::string whole_row = "<td colspan=\"" + std::to_string(columns) + "\">";
    std::string rows;
    size_t with_errors = 0;
    for (const SourcedLoad& entry : results.loads) {
        const LoadRecord& run = entry.run;
        if (run.load != load) continue;
        // Empty for a run without errors. The same text decides the row's class, the extra row
        // below it and the count for the note under the table.
        const std::string mark = errors_text(run, load_counts[load - 1]);
        // The cells follow the order of the head built above, with the fleet's two columns under
        // the same condition, so both places have to change together.
        rows +=
            std::string(mark.empty() ? "<tr>" : "<tr class=\"with-errors\">") +
            date_cell(run.origin.start) + cell(run.origin.host) +
            cell(station_text(run.origin.station)) + count_cell(run.run) +
            (fleets ? cell(run.origin.fleet ? fleet_text(*run.origin.fleet) : "") : "") +
            duration_cell(run.ns) + count_cell(run.count) + rate_cell(run) +
            duration_cell(run.latency ? std::optional<int64_t>(run.latency->p50) : std::nullopt) +
            duration_cell(run.latency ? std::optional<int64_t>(run.latency->p99) : std::nullopt) +
            (fleets ? window_cell(run) : "");
        // Load 1 gets read and write errors, load 2 read errors alone, and load 3 its five figures
        // instead, just as in the head.
        if (load != 3) rows += error_cell(run.read_errors);
        if (load == 1) rows += error_cell(run.write_errors);
        if (load == 3)
            rows += count_cell(run.reads) + count_cell(run.updates) +
                    count_cell(run.index_updates) + count_cell(run.lock_refusals) +
                    duration_cell(run.lock_wait_ns);
        rows += cell(cache_text(run.origin.other)) +
                cell(entry.file + ":" + std::to_string(run.origin.line)) + "</tr>\n";
        if (!mark.empty()) {
            ++with_errors;
            rows += "<tr class=\"errors\">" + whole_row + html_escape(mark) + "</td></tr>\n";
        }
        // Independent of the row for errors: a run with both gets two rows below its own, the
        // errors first.
        if (run.lock_warning)
            rows += "<tr class=\"warnings\">" + whole_row + html_escape(*run.lock_warning) +
                    "</td></tr>\n";
    }
    // A load without runs leaves no heading and no table; the head built above is thrown away.
    if (rows.empty()) return;
    page += "<h3>Load " + std::to_string(load) + ", " + load_names[load - 1] +
            "</h3>\n<table id=\"load-" + std::to_string(load) + "\">\n<thead><tr>" + head +
            "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    if (fleets)
        page +=
            "<p class=\"note\">During the TIMED Test: a fleet's load run while the test station "
            "timed its phase's TIMED Test, from its word that the test begins to its word that it "
            "has ended; unknown where the record has no such window (a record of an older "
            "version, or a run that did not span the test).</p>\n";
    if (with_errors > 0)
        page += "<p class=\"note\">" + std::to_string(with_errors) +
                (with_errors == 1 ? " run" : " runs") +
                " with errors: a failed step is counted in the rate as any other, so such a "
                "rate is greyed, and struck through where every step failed; it is no figure "
                "of the server.</p>\n";
    if (load == 3)
        page +=
            "<p class=\"note\">Lock refusals are no errors: a record or index header that "
            "another station holds locked is passed over and the load goes on, as it does under "
            "contention.</p>\n";
}

// Nothing is written without builds, heading included, so the caller need not ask. Figures missing
// from a record give empty cells.
void builds_table(std::string& page, const ResultSet& results) {
    if (results.builds.empty()) return;
    page +=
        "<h2>Data base builds</h2>\n<table id=\"builds\">\n<thead><tr><th>Date (UTC)</th>"
        "<th>Host</th><th>Station</th><th>Levels</th><th>Nodes</th><th>Records</th>"
        "<th>Bytes</th><th>Time</th><th>MB/s</th><th>Completed</th><th>Read from</th></tr>"
        "</thead>\n<tbody>\n";
    for (const SourcedBuild& entry : results.builds) {
        const BuildRun& build = entry.run;
        std::string rate;
        // The record's own rate goes first; else 500000000 bytes in 2000000000 ns give 250 MB/s.
        // With either figure missing, or a time of 0, the cell stays empty.
        if (build.mb_per_s) {
            rate = rate_text(*build.mb_per_s);
        } else if (build.bytes && build.ns && *build.ns > 0) {
            rate =
                rate_text(static_cast<double>(*build.bytes) * 1e3 / static_cast<double>(*build.ns));
        }
        // Completed has three states: an empty cell says that the record does not tell, which is
        // not the same as "no".
        page += "<tr>" + date_cell(build.origin.start) + cell(build.origin.host) +
                cell(station_text(build.origin.station)) + count_cell(build.levels) +
                count_cell(build.nodes) + count_cell(build.records) + count_cell(build.bytes) +
                duration_cell(build.ns) + number_cell(rate) +
                cell(!build.completed   ? ""
                     : *build.completed ? "yes"
                                        : "no") +
                cell(entry.file + ":" + std::to_string(build.origin.line)) + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
}

}  // namespace

// Puts the page together from top to bottom. It reads the results without changing them, and the
// sections come and go with what they hold.
std::string render_report_page(const ResultSet& results) {
    std::string page;
    // The policy in the head lets the browser use styles within the page and nothing else, so a
    // script, image or font added later would be blocked until the policy is changed too. The
    // classes in the style sheet are the ones the cell and note helpers write.
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">\n"
        "<title>vexbench TIMED Test results</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#222}\n"
        "table{border-collapse:collapse;margin-bottom:2em}\n"
        "th,td{border:1px solid #bbb;padding:4px 8px;text-align:left}\n"
        "td.number{text-align:right}\nth{background:#eee}\n"
        "td.number,td.date{white-space:nowrap}\n"
        "figure.chart{margin:0 0 2em 0}\nfigcaption{font-weight:bold;margin-bottom:4px}\n"
        ".warnings{color:#a00}\n"
        "tr.errors td,td.errors{color:#a00;font-weight:bold}\n"
        "td.with-errors{color:#999}\ntd.failed{color:#999;text-decoration:line-through}\n"
        ".note{color:#555;font-size:90%}\n</style>\n</head>\n<body>\n";
    std::string sources;
    for (const std::string& source : results.sources)
        sources += (sources.empty() ? "" : ", ") + source;
    // The number of runs with precise figures. It decides on the sections below: above 0 brings
    // the precise charts, below the number of runs the charts of whole seconds, and both can
    // appear on one page.
    size_t precise = 0;
    for (const CombinedRun& run : results.runs) precise += run.precise ? 1 : 0;
    page += "<h1>TIMED Test results</h1>\n<p>From " + html_escape(sources) + ": " +
            std::to_string(results.runs.size()) + (results.runs.size() == 1 ? " run" : " runs");
    if (precise > 0) page += ", " + std::to_string(precise) + " with precise figures";
    if (!results.loads.empty())
        page += ", " + std::to_string(results.loads.size()) +
                (results.loads.size() == 1 ? " load run" : " load runs");
    const auto lock_warnings =
        std::count_if(results.loads.begin(), results.loads.end(),
                      [](const SourcedLoad& load) { return load.run.lock_warning.has_value(); });
    // Stands in brackets behind the number of load runs. That number is sure to be there, since a
    // lock warning can come only from a load run.
    if (lock_warnings > 0) page += " (" + std::to_string(lock_warnings) + " with a lock warning)";
    if (!results.builds.empty())
        page += ", " + std::to_string(results.builds.size()) +
                (results.builds.size() == 1 ? " data base build" : " data base builds");
    page +=
        ". A report's times are whole seconds of the calendar clock, as the program measures "
        "them; a precise record gives nanoseconds, bytes, rates and latencies. MB is "
        "10<sup>6</sup> bytes. A chart's axis turns logarithmic when its values span more than "
        "two decades.</p>\n";
    if (!results.warnings.empty()) {
        page += "<ul class=\"warnings\">\n";
        for (const SourcedWarning& warning : results.warnings)
            page += "<li>" + html_escape(warning.file) + ", line " + std::to_string(warning.line) +
                    ": " + html_escape(warning.message) + "</li>\n";
        page += "</ul>\n";
    }
    // Made once from all results, before anything that asks it about a run; it must live until the
    // scaling charts are done, as their axis refers to it.
    const AppliedLoads applied(results);
    runs_table(page, results, applied);
    if (precise > 0) {
        page += "<h2>Throughput</h2>\n";
        precise_charts(page, results, "throughput", "MB/s", "MB/s", throughput);
        page += "<h2>Latency of one operation</h2>\n";
        // The same unit goes to the charts by record size and to the scaling charts, so their p99
        // values can be compared directly.
        const LatencyUnit unit = latency_unit(results);
        precise_charts(page, results, "latency", "p99 latency",
                       std::string("p99 latency (") + unit.name + ")",
                       [unit](const PreciseFigures& figures) {
                           // The missing figure takes the same form as in throughput, so
                           // precise_charts can treat both alike; the conversion gives both
                           // returns one type.
                           if (!figures.present || !figures.latency) return double(NAN);
                           return static_cast<double>(figures.latency->p99) / unit.ns;
                       });
        const std::vector<FleetRuns> fleets = scaling_runs(results);
        if (!fleets.empty()) {
            page += "<h2>Scaling</h2>\n";
            // The first set of scaling charts has the number of load stations as its x, which the
            // phases from scaling_runs are sure to have. The second set, against the load applied,
            // can leave phases out.
            scaling_charts(
                page, fleets, unit,
                {"scaling", "load stations", "load stations", [](const CombinedRun& run) {
                     return static_cast<double>(run.fleet->load_stations);
                 }});
            applied_scaling(page, results, fleets, unit, applied);
        }
        page += "<h2>Figures of each test</h2>\n";
        figures_table(page, results);
    }
    if (precise < results.runs.size()) {
        page += "<h2>Whole seconds of the runs that have only reports</h2>\n";
        seconds_charts(page, results);
    }
    if (!results.loads.empty()) {
        page += "<h2>Load runs</h2>\n";
        // Table and rate chart of one load stand together. Both leave themselves out when they
        // have nothing to show, so a load that was not run leaves no trace here.
        for (int load = 1; load <= 3; ++load) {
            load_table(page, results, load);
            rate_chart(page, results, load);
        }
    }
    builds_table(page, results);
    page += "</body>\n</html>\n";
    return page;
}
