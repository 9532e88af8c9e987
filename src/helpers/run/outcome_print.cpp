/*
 * Turns JSON records and action outcomes into text for people: summaries of a load or a build, the
 * table of timed tests, and the problems of an outcome. The record functions take the record as a
 * string and go through part_of, which yields null for anything that is not a record of the wanted
 * type; each then answers with an empty text, false or a line saying so. print_problems works on
 * the outcome's messages and files instead and is the only one that writes to a stream.
 */
#include "helpers/run/outcome_print.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/latin1_text.h"
#include "results/precise_results.h"
#include "results/timed_test_names.h"

namespace {

double number_at(const nlohmann::json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_number()
               ? object[name].get<double>()
               : 0.0;
}

// A record names its type and carries its figures under a key of that same name, as in {"type":
// "load", "load": {...}}. Text that does not parse, another type or a missing part all give null,
// so callers need only is_object().
nlohmann::json part_of(const std::string& record, const char* type) {
    const nlohmann::json parsed = nlohmann::json::parse(record, nullptr, false);
    if (!parsed.is_object() || parsed.value("type", "") != type || !parsed.contains(type))
        return nlohmann::json();
    return parsed[type];
}

}  // namespace

// The unit changes at 10,000 of the smaller one, which keeps at least two digits: 9999 gives "9999
// ns", 10000 gives "10.0 us" and 10000000 gives "10.0 ms".
std::string duration_text(double ns) {
    char text[32];
    if (ns < 10'000.0) {
        std::snprintf(text, sizeof text, "%.0f ns", ns);
    } else if (ns < 10'000'000.0) {
        std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", ns / 1e6);
    }
    return text;
}

namespace {

// The steps that failed: at least those of the transfer that failed most.
double failed_steps(const nlohmann::json& load) {
    return std::max(number_at(load, "read_errors"), number_at(load, "write_errors"));
}

}  // namespace

// Empty when no step failed, which load_run_summary uses to leave out the parentheses. With 3 read
// and 5 write errors it gives "5 failed: 3 read, 5 write errors": the first number is the larger
// of the two, not their sum.
std::string load_errors_text(const std::string& record) {
    const nlohmann::json load = part_of(record, "load");
    if (!load.is_object() || failed_steps(load) == 0) return std::string();
    std::string kinds;
    for (const char* kind : {"read", "write"}) {
        const std::string field = std::string(kind) + "_errors";
        // A kind whose field is absent is left out, but one recorded as 0 is still named, as "0
        // read".
        if (!load.contains(field)) continue;
        char part[64];
        std::snprintf(part, sizeof part, "%s%.0f %s", kinds.empty() ? "" : ", ",
                      number_at(load, field.c_str()), kind);
        kinds += part;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.0f failed: %s errors", failed_steps(load), kinds.c_str());
    return text;
}

bool every_step_failed(const std::string& record) {
    const nlohmann::json load = part_of(record, "load");
    // Without the test for a count above 0, a load that made no step would pass as failed
    // throughout, since 0 >= 0.
    return load.is_object() && number_at(load, "count") > 0 &&
           failed_steps(load) >= number_at(load, "count");
}

std::string load_run_summary(const std::string& record) {
    const nlohmann::json load = part_of(record, "load");
    if (!load.is_object()) return std::string();
    const nlohmann::json latency = load.value("latency_ns", nlohmann::json::object());
    const std::string errors = load_errors_text(record);
    char text[320];
    // The rate is the record's own per_s, not count divided by time; only the nanoseconds are
    // converted, so 2500000000 prints as "2.500 s".
    std::snprintf(text, sizeof text,
                  "%.0f steps%s%s%s in %.3f s, %.1f steps/s, step latency p50 %s, p99 %s",
                  number_at(load, "count"), errors.empty() ? "" : " (", errors.c_str(),
                  errors.empty() ? "" : ")", number_at(load, "ns") / 1e9, number_at(load, "per_s"),
                  duration_text(number_at(latency, "p50")).c_str(),
                  duration_text(number_at(latency, "p99")).c_str());
    return text;
}

std::string timed_figures_table(const std::string& record, const std::string& indent) {
    const nlohmann::json timed = part_of(record, "timed");
    if (!timed.is_object() || !timed.contains("tests") || !timed["tests"].is_array() ||
        timed["tests"].empty())
        return indent + "TIMED Test: no test was timed\n";
    // Each record size once, in the order the tests first bring it; this order becomes the order
    // of the table's blocks.
    std::vector<double> sizes;
    for (const nlohmann::json& test : timed["tests"]) {
        const double size = number_at(test, "record_size");
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s%11s  %-16s %7s %12s %10s %12s\n", indent.c_str(),
                  "Record size", "Test", "Seconds", "Precise s", "MB/s", "p99 latency");
    std::string table = line;
    for (const double size : sizes) {
        // Within a size the rows follow the fixed list of names, not the order in the record. A
        // test whose name is not in that list gets no row. The index also picks the label, so
        // timed_test_labels must run parallel to timed_test_record_names.
        for (size_t t = 0; t < timed_test_record_names.size(); ++t) {
            for (const nlohmann::json& test : timed["tests"]) {
                // Comparing doubles exactly works here, because both sides are read from the same
                // field by the same conversion.
                if (test.value("test", "") != timed_test_record_names[t] ||
                    number_at(test, "record_size") != size)
                    continue;
                const nlohmann::json latency = test.value("latency_ns", nlohmann::json::object());
                std::snprintf(line, sizeof line, "%s%11.0f  %-16s %7.1f %12.6f %10.2f %12s\n",
                              indent.c_str(), size, timed_test_labels[t],
                              number_at(test, "seconds"), number_at(test, "ns") / 1e9,
                              number_at(test, "mb_per_s"),
                              duration_text(number_at(latency, "p99")).c_str());
                table += line;
            }
        }
    }
    if (timed.value("terminated", false)) table += indent + "(terminated: a series ended early)\n";
    return table;
}

std::string build_summary(const std::string& record) {
    const nlohmann::json build = part_of(record, "build");
    if (!build.is_object()) return std::string();
    char text[256];
    std::snprintf(
        text, sizeof text, "%.0f levels, %.0f nodes, %.0f records, %.0f bytes in %.3f s, %.1f MB/s",
        number_at(build, "levels"), number_at(build, "nodes"), number_at(build, "records"),
        number_at(build, "bytes"), number_at(build, "ns") / 1e9, number_at(build, "mb_per_s"));
    return text;
}

const std::string& last_record(const ActionOutcome& outcome) {
    // Static, so that the reference returned for an outcome without records stays valid. Otherwise
    // the reference points into the outcome and lasts only as long as its list of records is left
    // unchanged.
    static const std::string none;
    return outcome.records.empty() ? none : outcome.records.back();
}

std::string unwritten_text(const WrittenFile& file) {
    const std::string name = utf8_of_latin1(file.name.c_str());
    std::string text = failure_words(file.written) + name;
    if (!file.reason.empty()) text += " (" + file.reason + ")";
    // A file that could not be opened got nothing, while the other wording allows that part of the
    // text arrived. Callers pass only files that are not whole.
    text += file.written == Written::not_opened ? ": the " + file.what + " was not written"
                                                : ": the " + file.what + " did not reach it whole";
    return text;
}

// Prints the messages first, then a line for each file not written whole, and returns whether it
// printed anything.
bool print_problems(const ActionOutcome& outcome, const std::string& prefix, std::FILE* stream) {
    bool said = false;
    for (const std::string& message : outcome.messages) {
        // The screen's "Cannot write: NAME" is said below with its reason.
        bool told_below = false;
        for (const WrittenFile& file : outcome.files)
            told_below = told_below || (file.written == Written::not_whole &&
                                        message == failure_words(file.written) + file.name);
        if (told_below) continue;
        std::fprintf(stream, "%s%s\n", prefix.c_str(), utf8_of_latin1(message.c_str()).c_str());
        said = true;
    }
    for (const WrittenFile& file : outcome.files) {
        if (file.written == Written::whole) continue;
        std::fprintf(stream, "%s%s\n", prefix.c_str(), unwritten_text(file).c_str());
        said = true;
    }
    std::fflush(stream);
    return said;
}
