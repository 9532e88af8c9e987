/*
 * Builds the JSON parts of a precise record and serializes the whole. record_start makes the
 * fields common to all record types from the setup, the station, the mount and the span;
 * latency_json and samples_json supply measured parts for the caller to add; append_record turns
 * the finished object into a line and passes it to append_precise_line. Extras given to
 * set_record_extras are shared state: they go into every record started afterwards.
 */
#include "results/record_json.h"

#include <cmath>
#include <string>

#include "platform/clock.h"
#include "platform/latin1_text.h"
#include "platform/mounts.h"
#include "platform/path_parts.h"
#include "platform/station_identity.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"

namespace {

nlohmann::json& record_extras() {
    // Made on first use and returned by reference, so set_record_extras and record_start work on
    // the same object.
    static nlohmann::json extras = nlohmann::json::object();
    return extras;
}

std::string text_of(const char* text) {
    // JSON text has to be UTF-8, while the setup's texts are Latin-1; a null pointer becomes an
    // empty string.
    return utf8_of_latin1(text != nullptr ? text : "");
}

// What the figures were measured on; null when the directory cannot be
// found (a template naming a directory that does not exist).
nlohmann::json mount_json(const char* file_name) {
    MountInfo mount;
    // The nullptr converts to a JSON null, so a record has its "mount" key either way.
    if (!mount_of(directory_of(file_name).c_str(), mount)) return nullptr;
    return nlohmann::json{{"type", text_of(mount.type.c_str())},
                          {"source", text_of(mount.source.c_str())},
                          {"options", text_of(mount.options.c_str())},
                          {"mount_point", text_of(mount.mount_point.c_str())}};
}

// To the picosecond: finer digits of a mean of tick readings say nothing.
double to_picoseconds(double ns) {
    // For example, 1234.56789 is scaled to 1234567.89, rounded to 1234568 and returned as
    // 1234.568.
    return std::round(ns * 1000.0) / 1000.0;
}

}  // namespace

void set_record_extras(const nlohmann::json& extras) {
    // Replaces the earlier extras instead of merging with them. Anything but an object counts as
    // none, since record_start needs named members to copy.
    record_extras() = extras.is_object() ? extras : nlohmann::json::object();
}

nlohmann::json settings_json(const SetupValues& setup) {
    nlohmann::json record_sizes = nlohmann::json::array();
    // Only the sizes in use are listed, not the whole array.
    for (int i = 0; i < record_size_count(setup); ++i)
        record_sizes.push_back(setup.record_sizes[i]);
    return nlohmann::json{
        {"evaluator", text_of(setup.evaluator)},
        {"lan_name", text_of(setup.lan_name)},
        {"comment", text_of(setup.comment)},
        {"timed_file_size", setup.timed_file_size},
        {"record_sizes", record_sizes},
        {"disk_file_size", setup.disk_file_size},
        {"depth", setup.data_base_depth},
        {"work_file_template", text_of(setup.work_file_template)},
        {"index_file", text_of(setup.index_file)},
        {"data_file", text_of(setup.data_file)},
        {"text_result_file", text_of(setup.text_result_file)},
        {"csv_result_file", text_of(setup.csv_result_file)},
        {"beep", setup.beep},
    };
}

nlohmann::json record_start(const char* type, int32_t start_time, const SetupValues& setup,
                            const RecordSpan& span, const char* file_name, CacheMode cache) {
    char host[256];
    host_name(host, sizeof host);
    char id[33];
    random_identifier(id);
    nlohmann::json texts = nlohmann::json::object();
    for (const SetupItem& item : setup_table) {
        // The key is the first character of the item's label, so two items sharing it would
        // overwrite each other. These texts come from setup_table, whereas "settings" is read from
        // the setup argument.
        texts[std::string(1, item.label[0])] = utf8_of_latin1(item.value);
    }
    const CpuTime cpu = cpu_between(span.start, span.end);
    const std::string machine_id = station_machine_id();
    nlohmann::json record{
        {"type", type},
        {"id", id},
        {"time", iso_utc_time(start_time)},
        {"host", utf8_of_latin1(host)},
        {"station", process_number()},
        {"version", program_version()},
        {"setup", texts},
        {"settings", settings_json(setup)},
        {"start_time", iso_utc_time_us(span.start.wall_ns)},
        {"end_time", iso_utc_time_us(span.end.wall_ns)},
        {"cpu_ns", {{"user", cpu.user_ns}, {"system", cpu.system_ns}}},
        {"pid", station_process_id()},
        {"machine", station_machine()},
        {"machine_id", machine_id.empty() ? nlohmann::json(nullptr) : nlohmann::json(machine_id)},
        {"mount", mount_json(file_name)},
        {"cache", cache_mode_word(cache)},
    };
    // Copied last, so an extra named like a field above, such as "host", replaces it. The caller
    // adds "load" or "build" later, and that in turn replaces an extra of the same name.
    for (const auto& [name, value] : record_extras().items()) record[name] = value;
    return record;
}

nlohmann::json latency_json(const LatencySummary& summary) {
    // Only the mean and the deviation are rounded; the other figures go in as the summary holds
    // them.
    return nlohmann::json{{"min", summary.min},
                          {"mean", to_picoseconds(summary.mean)},
                          {"stddev", to_picoseconds(summary.stddev)},
                          {"p50", summary.p50},
                          {"p90", summary.p90},
                          {"p99", summary.p99},
                          {"p999", summary.p999},
                          {"max", summary.max}};
}

nlohmann::json samples_json(const RateSamples& samples) {
    nlohmann::json counts = nlohmann::json::array();
    for (size_t i = 0; i < samples.intervals(); ++i) counts.push_back(samples.at(i));
    // The interval starts at one second and only doubles, so this division is exact. A run
    // reaching 5,000 s passes the 4,096 intervals once and gives interval_s 2 with 2,501 counts.
    return nlohmann::json{{"interval_s", samples.interval_ns() / RateSamples::first_interval_ns},
                          {"counts", counts}};
}

std::string record_line(const nlohmann::json& record) {
    // An indent of -1 keeps the object on one line, as the JSON Lines form needs; line feeds
    // inside texts are escaped. Invalid UTF-8 is written as the replacement character, where the
    // default handler would throw and lose the record.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_record(ActionOutcome& outcome, const nlohmann::json& record, const char* csv_name) {
    append_precise_line(outcome, record_line(record), csv_name);
}
