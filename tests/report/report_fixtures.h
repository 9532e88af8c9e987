// Result files written by hand for the report's tests: reports laid out as
// the TIMED Test appends them and records of the precise result file.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fixtures {

// Builds result files as strings from one Sample: a CSV report, a text report and JSON records,
// each ready to be joined to others in a single file. The two report builders write the same
// figures with bare newlines and pass the finished text through crlf once. In the reports every
// test of every size takes the same time, so totals follow from the number of sizes, while
// timed_record also derives nanoseconds and latencies that differ by test and size. The label and
// key tables share one order of tests.
struct Sample {
    std::string lan = "Office LAN", load = "4 stations, \"DB\" load", evaluator = "Ann", comment;
    long file_size = 1048576;
    std::vector<long> sizes = {512, 4096, 16384};
    double seconds = 2.0;  // every test of every record size
};

inline std::string crlf(const std::string& text) {
    // Expects bare newlines; a text that already has carriage returns would get a second one
    // before each newline.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The attribute makes the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it there on a definition.
inline std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string printed(const char* format, ...) {
    // Anything beyond 255 characters is cut, so the free texts of a sample are joined with + and
    // only short fields go through here.
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

inline const char* const labels[] = {"Append to file", "Sequential read", "Sequential write",
                                     "Random read", "Random write"};

// Entry t names the same test as entry t of labels, so the two lists must be changed together.
inline const char* const test_keys[] = {"append", "sequential_read", "sequential_write",
                                        "random_read", "random_write"};

// A CSV report laid out as the program appends it.
inline std::string csv_report(const Sample& s) {
    std::string r = "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\n\n";
    r += "\"LAN  Name: \",\"" + s.lan + "\"\n";
    r += "\"Test Type: \",\"LAN Benchmark TIMED Test\"\n";
    // The text goes in as it is, with inner quotes not doubled, so the default load puts bare
    // quotes and a comma inside a quoted field.
    r += "\"Load Type: \",\"" + s.load + "\"\n";
    r += "\"Evaluator: \",\"" + s.evaluator + "\"\n";
    r += "\"Comment  : \",\"" + s.comment + "\"\n";
    r += "\"File size: \"," + std::to_string(s.file_size) + ",\" bytes\"\n\n";
    r += printed("\n\"%-19s:\"", "Record size (bytes)");
    for (long size : s.sizes) r += printed(",%6ld", size);
    for (const char* l : labels) {
        // Each row begins with the newline that ends the row before it.
        r += printed("\n\"%-19s:\"", l);
        for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", s.seconds);
    }
    r += printed("\n\"%-19s:\"", "  Record totals");
    for (size_t i = 0; i < s.sizes.size(); ++i) r += printed(",%6.1f", 5 * s.seconds);
    // With the default sample each size totals 5 * 2.0 = 10.0, and three sizes give 30.0.
    r += printed("\n\n\"%-19s:\"", "Total time") +
         printed(",%6.1f\n\n\n", 5 * s.seconds * static_cast<double>(s.sizes.size()));
    return crlf(r);
}

// Division drops the remainder, so only whole units survive: 4096 gives 4 Kbytes, but 1536 gives 1
// Kbytes. Samples meant to be read back from the text form need whole sizes.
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
    // The long form of a size up to 9999 units takes at most 11 characters, so a width of 12 keeps
    // a space between columns.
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

// A precise record of the TIMED Test whose figures follow from the sample:
// test t at column c took (1 + t + c) * scale milliseconds for the whole
// file, in records of the column's size, each at a latency that grows with
// the test and the size. Texts must be UTF-8.
inline std::string timed_record(const Sample& s, const std::string& host, const char* time,
                                double scale = 1.0, const char* status = "complete") {
    using nlohmann::ordered_json;
    ordered_json results = ordered_json::array();
    for (size_t c = 0; c < s.sizes.size(); ++c) {
        ordered_json tests = ordered_json::array();
        for (int t = 0; t < 5; ++t) {
            // Test 2 at column 1 with scale 1 takes 1 + 2 + 1 = 4 ms, or 4000000 ns. The seconds
            // field stays at the sample's fixed value and does not follow from this.
            const auto ns = static_cast<int64_t>((1 + t + static_cast<double>(c)) * scale * 1e6);
            // For the same test and column this is 1000 * 3 * 2 = 6000 ns, which makes p99 30000.
            // The operations are file size over record size, 1048576 / 512 = 2048, so a size of 0
            // is not allowed.
            const int64_t p50 = 1000 * (t + 1) * (static_cast<int64_t>(c) + 1);
            tests.push_back({{"test", test_keys[t]},
                             {"seconds", s.seconds},
                             {"ns", ns},
                             {"bytes", s.file_size},
                             {"ops", s.file_size / s.sizes[c]},
                             {"latency_ns",
                              {{"p50", p50},
                               {"p90", 2 * p50},
                               {"p99", 5 * p50},
                               {"p999", 9 * p50},
                               {"max", 20 * p50}}}});
        }
        results.push_back({{"record_size", s.sizes[c]}, {"tests", tests}});
    }
    const ordered_json record = {
        {"type", "timed"},     {"time", time},
        {"host", host},        {"station", 4711},
        {"version", "2.0"},    {"setup", {{"0", s.evaluator}, {"1", s.lan}, {"2", s.comment}}},
        {"load_type", s.load}, {"file_size", s.file_size},
        {"status", status},    {"results", results},
    };
    // dump without an indent gives a single line, so records can be appended one after another. It
    // throws on text that is not valid UTF-8.
    return record.dump() + "\n";
}

inline std::string load_record(int load, const std::string& host, const char* time,
                               const std::vector<int>& counts, double interval = 1.0) {
    // The counts and the interval are stored as given, with nothing derived from them.
    const nlohmann::ordered_json record = {
        {"type", "load"}, {"time", time},
        {"host", host},   {"station", 12},
        {"load", load},   {"samples", {{"interval_s", interval}, {"counts", counts}}},
    };
    return record.dump() + "\n";
}

}  // namespace fixtures
