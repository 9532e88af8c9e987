/*
 * Builds the JSON objects of a result record and appends each record as one line to the file named
 * after setup item A. A caller begins with record_start, adds its own fields with the help of the
 * latency, samples and rate functions, and hands the whole to append_precise_record. Two function
 * statics, used without a lock, carry state between calls: the extra fields that record_start
 * merges in, and the last record handed over.
 */
#include "results/precise_results.h"

#include <time.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/system.h"
#include "platform/text_file.h"
#include "setup/setup_table.h"

std::string precise_file_name(const char* csv_name) {
    std::string name = csv_name != nullptr ? csv_name : "";
    if (name.empty()) return name;
    const size_t last_part =
        name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1;
    // The last dot may belong to a directory: in "runs.d/OUT" it is at 4 and the last component
    // starts at 7, so nothing is cut and the name becomes "runs.d/OUT.JSONL".
    const size_t dot = name.find_last_of('.');
    // A dot that opens the last component (".CSV") names the file, not its
    // extension.
    if (dot != std::string::npos && dot > last_part) name.erase(dot);
    return name + ".JSONL";
}

std::string utf8_of_latin1(const char* text) {
    std::string utf8;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        if (*c < 0x80) {
            utf8 += static_cast<char>(*c);
        } else {
            // Latin-1 codes are the Unicode code points up to 0xFF, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (*c >> 6));
            utf8 += static_cast<char>(0x80 | (*c & 0x3F));
        }
    }
    return utf8;
}

std::string iso_utc_time(int32_t time) {
    const time_t seconds = time;
    tm utc{};
    // This text is the answer when gmtime_r cannot convert the time.
    char text[32] = "1970-01-01T00:00:00Z";
    if (gmtime_r(&seconds, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

nlohmann::json& record_extras() {
    static nlohmann::json extras = nlohmann::json::object();
    return extras;
}

}  // namespace

void set_record_extras(const nlohmann::json& extras) {
    // Each call replaces the earlier fields as a whole; a value that is not an object clears them.
    record_extras() = extras.is_object() ? extras : nlohmann::json::object();
}

nlohmann::json record_start(const char* type, int32_t start_time) {
    char host[256];
    host_name(host, sizeof host);
    char id[33];
    random_identifier(id);
    nlohmann::json setup = nlohmann::json::object();
    for (const SetupItem& item : setup_table) {
        setup[std::string(1, item.label[0])] = utf8_of_latin1(item.value);
    }
    nlohmann::json record{
        {"type", type},
        {"id", id},
        {"time", iso_utc_time(start_time)},
        {"host", utf8_of_latin1(host)},
        {"station", process_number()},
        {"version", program_version()},
        {"setup", setup},
    };
    // Merged last, so an extra with the name of a field above replaces it.
    for (const auto& [name, value] : record_extras().items()) record[name] = value;
    return record;
}

nlohmann::json latency_json(const LatencySummary& summary) {
    return nlohmann::json{{"p50", summary.p50},
                          {"p90", summary.p90},
                          {"p99", summary.p99},
                          {"p999", summary.p999},
                          {"max", summary.max}};
}

nlohmann::json samples_json(const RateSamples& samples) {
    nlohmann::json counts = nlohmann::json::array();
    for (size_t i = 0; i < samples.intervals(); ++i) counts.push_back(samples.at(i));
    // The interval starts at one second and only doubles, so this division leaves no remainder.
    return nlohmann::json{{"interval_s", samples.interval_ns() / RateSamples::first_interval_ns},
                          {"counts", counts}};
}

double megabytes_per_second(int64_t bytes, int64_t ns) {
    // Bytes per nanosecond times 1000 are megabytes per second: 50,000,000 bytes in 2,000,000,000
    // ns give 25.0.
    return ns > 0 ? static_cast<double>(bytes) * 1000.0 / static_cast<double>(ns) : 0.0;
}

double per_second(int64_t count, int64_t ns) {
    return ns > 0 ? static_cast<double>(count) * 1e9 / static_cast<double>(ns) : 0.0;
}

namespace {

nlohmann::json& latest_record() {
    static nlohmann::json record;
    return record;
}

}  // namespace

const nlohmann::json& last_precise_record() {
    return latest_record();
}

int append_precise_record(const nlohmann::json& record) {
    latest_record() = record;
    const std::string name = precise_file_name(setup_value('A'));
    if (name.empty()) return 1;
    TextFile* file = text_open(name.c_str(), TextMode::append);
    if (file == nullptr) return 1;
    // Texts are UTF-8 by now; a byte that still is not would make the
    // library refuse the whole record, so it is replaced instead.
    const std::string line =
        record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The dump has no indentation and escapes line feeds inside texts, so the one added at the end
    // is the record's only line break.
    return text_append_whole(file, line.data(), line.size(), LineEnds::as_they_are) ? 0 : 2;
}
