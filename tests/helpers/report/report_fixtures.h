// Result files written by hand for the report's tests: reports laid out as
// the TIMED Test appends them and records of the precise result file.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fixtures {

struct Sample {
    std::string lan = "Office LAN", load = "4 stations, \"DB\" load", evaluator = "Ann", comment;
    long file_size = 1048576;
    std::vector<long> sizes = {512, 4096, 16384};
    double seconds = 2.0;  // every test of every record size
};

inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string printed(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

inline const char* const labels[] = {"Append to file", "Sequential read", "Sequential write",
                                     "Random read", "Random write"};

// The tests as a precise record names them.
inline const char* const test_names[] = {"append", "sequential read", "sequential write",
                                         "random read", "random write"};

// A CSV report laid out as the program appends it.
inline std::string csv_report(const Sample& s) {
    std::string r = "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\n\n";
    r += "\"LAN  Name: \",\"" + s.lan + "\"\n";
    r += "\"Test Type: \",\"LAN Benchmark TIMED Test\"\n";
    r += "\"Load Type: \",\"" + s.load + "\"\n";
    r += "\"Evaluator: \",\"" + s.evaluator + "\"\n";
    r += "\"Comment  : \",\"" + s.comment + "\"\n";
    r += "\"File size: \"," + std::to_string(s.file_size) + ",\" bytes\"\n\n";
    r += printed("\n\"%-19s:\"", "Record size (bytes)");
    for (long size : s.sizes) r += printed(",%6ld", size);
    for (const char* l : labels) {
        r += printed("\n\"%-19s:\"", l);
        for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", s.seconds);
    }
    r += printed("\n\"%-19s:\"", "  Record totals");
    for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", 5 * s.seconds);
    r += printed("\n\n\"%-19s:\"", "Total time") +
         printed(",%6.1f\n\n\n", 5 * s.seconds * static_cast<double>(s.sizes.size()));
    return crlf(r);
}

inline std::string long_form(long size) {
    if (size < 1024) return printed("%4ld bytes", size);
    if (size >= 1048576) return printed("%4ld Mbytes", size / 1048576);
    return printed("%4ld Kbytes", size / 1024);
}

inline std::string text_report(const Sample& s) {
    std::string r = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====\n\n";
    r += "LAN  Name: " + s.lan + "\nTest Type: LAN Benchmark TIMED Test\nLoad Type: " + s.load +
         "\nEvaluator: " + s.evaluator + "\nComment  : " + s.comment + "\n";
    r += "File size: " + long_form(s.file_size) + "\n\n";
    r += printed("%-19s:", "Record size (bytes)");
    for (long size : s.sizes) r += printed("%12s", long_form(size).c_str());
    for (const char* l : labels) {
        r += printed("\n%-19s:", l);
        for (size_t i = 0; i < s.sizes.size(); ++i) r += printed("%12.1f", s.seconds);
    }
    r += printed("\n%-19s:", "  Total");
    for (size_t i = 0; i < s.sizes.size(); ++i) r += printed("%12.1f", 5 * s.seconds);
    r += printed("\n\n%-19s: ", "Total test time") +
         printed("%6.1f seconds\n\n\n\n", 5 * s.seconds * static_cast<double>(s.sizes.size()));
    return crlf(r);
}

// Every record's id is its own, unless a test gives one.
inline std::string fresh_id() {
    static unsigned long made = 0;
    return printed("%032lx", ++made);
}

// The fields every record begins with, as the program writes them.
inline nlohmann::ordered_json record_head(const char* type, const std::string& host,
                                          const char* time, int station, const Sample& s,
                                          const std::string& id) {
    using nlohmann::ordered_json;
    ordered_json setup = ordered_json::object();
    const char* const keys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B"};
    for (const char* key : keys) setup[key] = "";
    setup["0"] = s.evaluator;
    setup["1"] = s.lan;
    setup["2"] = s.comment;
    setup["3"] = "1M 512 4K 16K";
    setup["A"] = "VEXBENCH.CSV";
    return {{"type", type},       {"id", id.empty() ? fresh_id() : id},
            {"time", time},       {"host", host},
            {"station", station}, {"version", "2.0"},
            {"setup", setup}};
}

struct Timed {
    double scale = 1.0;  // the times against those of scale 1
    bool terminated = false;
    size_t tests = SIZE_MAX;  // how many of the tests are listed
    std::string id = "";      // "" for one of its own
    nlohmann::ordered_json fleet = nullptr;
};

// A precise record of the TIMED Test whose figures follow from the sample:
// test t at column c took (1 + t + c) * scale milliseconds for the whole
// file, in records of the column's size, each at a latency that grows with
// the test and the size. Texts must be UTF-8.
inline std::string timed_record(const Sample& s, const std::string& host, const char* time,
                                const Timed& how = {}) {
    using nlohmann::ordered_json;
    ordered_json tests = ordered_json::array();
    for (size_t c = 0; c < s.sizes.size(); ++c)
        for (int t = 0; t < 5 && tests.size() < how.tests; ++t) {
            const auto ns =
                static_cast<int64_t>((1 + t + static_cast<double>(c)) * how.scale * 1e6);
            const int64_t p50 = 1000 * (t + 1) * (static_cast<int64_t>(c) + 1);
            const double transfers = static_cast<double>(s.file_size / s.sizes[c]);
            tests.push_back({{"test", test_names[t]},
                             {"record_size", s.sizes[c]},
                             {"seconds", s.seconds},
                             {"ns", ns},
                             {"bytes", s.file_size},
                             {"mb_per_s", static_cast<double>(s.file_size) * 1e3 / ns},
                             {"ops_per_s", transfers * 1e9 / ns},
                             {"latency_ns",
                              {{"p50", p50},
                               {"p90", 2 * p50},
                               {"p99", 5 * p50},
                               {"p999", 9 * p50},
                               {"max", 20 * p50}}}});
        }
    ordered_json record = record_head("timed", host, time, 4711, s, how.id);
    record["timed"] = {{"load_type", s.load},
                       {"file_size", s.file_size},
                       {"terminated", how.terminated},
                       {"tests", tests}};
    if (!how.fleet.is_null()) record["fleet"] = how.fleet;
    return record.dump() + "\n";
}

// {"run": ..., "phase": ..., "load_stations": ..., "plan": ...}.
inline nlohmann::ordered_json fleet(const std::string& run, int phase, int load_stations) {
    return {{"run", run},
            {"phase", phase},
            {"load_stations", load_stations},
            {"plan", printed("%d load stations", load_stations)}};
}

// A run of a load that made `counts` steps in intervals of `interval`
// seconds, one step taking 1000 x load ns at the median; `own` replaces
// or adds fields of the load's object.
inline std::string load_record(
    int load, const std::string& host, const char* time, const std::vector<int>& counts,
    int interval = 1, const nlohmann::ordered_json& own = nlohmann::ordered_json::object()) {
    using nlohmann::ordered_json;
    int64_t count = 0;
    for (int n : counts) count += n;
    const int64_t ns = static_cast<int64_t>(counts.size()) * interval * 1000000000;
    ordered_json fields = {{"load", load},
                           {"run", 1},
                           {"ns", ns},
                           {"count", count},
                           {"per_s", ns > 0 ? static_cast<double>(count) * 1e9 / ns : 0.0}};
    if (load != 3) fields["read_errors"] = 0;
    if (load == 1) fields["write_errors"] = 0;
    fields["latency_ns"] = {{"p50", 1000 * load},
                            {"p90", 2000 * load},
                            {"p99", 5000 * load},
                            {"p999", 9000 * load},
                            {"max", 20000 * load}};
    fields["samples"] = {{"interval_s", interval}, {"counts", counts}};
    if (load == 3) {
        fields["reads"] = count;
        fields["updates"] = count / 2;
        fields["index_updates"] = count / 4;
        fields["lock_refusals"] = 0;
        fields["lock_wait_ns"] = 0;
        fields["lock_warning"] = nullptr;
    }
    for (const auto& item : own.items()) fields[item.key()] = item.value();
    ordered_json record = record_head("load", host, time, 12, Sample{}, "");
    record["load"] = fields;
    return record.dump() + "\n";
}

// The record as a phase of a fleet run has it.
inline std::string in_fleet(const std::string& line, const nlohmann::ordered_json& fleet) {
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    record["fleet"] = fleet;
    return record.dump() + "\n";
}

// A load station of a phase of a fleet run: its load and its steps a
// second while the TIMED Test was timed; NaN for a record without a window.
struct LoadStation {
    int load = 1;
    double window_per_s = 0;
};

// A window of 2 s at the rate, each step 2 us x load at the median.
inline nlohmann::ordered_json window(int load, double per_s) {
    const int64_t p50 = 2000 * load;
    return {
        {"ns", 2000000000},
        {"count", static_cast<int64_t>(per_s * 2)},
        {"per_s", per_s},
        {"latency_ns",
         {{"p50", p50}, {"p90", 2 * p50}, {"p99", 4 * p50}, {"p999", 8 * p50}, {"max", 9 * p50}}}};
}

// A scaling run of a fleet: phase p timed with the load stations of
// phases[p] running (its TIMED Test's times growing with p), each station's
// load record with its window. The plan names the stations' loads.
inline std::string scaling_run(const std::string& run,
                               const std::vector<std::vector<LoadStation>>& phases,
                               const Sample& s = {}) {
    std::string lines;
    for (size_t p = 0; p < phases.size(); ++p) {
        const std::vector<LoadStation>& stations = phases[p];
        std::string plan = stations.empty() ? "no load station"
                                            : printed("%zu load station%s:", stations.size(),
                                                      stations.size() == 1 ? "" : "s");
        for (const LoadStation& station : stations) plan += printed(" %d", station.load);
        const nlohmann::ordered_json phase = {
            {"run", run}, {"phase", p}, {"load_stations", stations.size()}, {"plan", plan}};
        lines += timed_record(s, "test", "2026-12-24T10:00:00Z",
                              {.scale = 1.0 + static_cast<double>(p), .fleet = phase});
        for (size_t i = 0; i < stations.size(); ++i) {
            const LoadStation& station = stations[i];
            nlohmann::ordered_json own = nlohmann::ordered_json::object();
            if (!std::isnan(station.window_per_s))
                own["window"] = window(station.load, station.window_per_s);
            lines += in_fleet(load_record(station.load, printed("load%zu", i + 1),
                                          "2026-12-24T09:59:50Z", {100, 100, 100}, 1, own),
                              phase);
        }
    }
    return lines;
}

// A data base build of 5 levels, 2.5 Mbytes in 812 ms.
inline std::string build_record(const std::string& host, const char* time, bool completed = true) {
    nlohmann::ordered_json record = record_head("build", host, time, 101, Sample{}, "");
    record["build"] = {{"levels", 5},           {"nodes", 4399},
                       {"records", 30889},      {"bytes", 2500000},
                       {"ns", 812345678},       {"mb_per_s", 2500000e3 / 812345678},
                       {"completed", completed}};
    return record.dump() + "\n";
}

}  // namespace fixtures
