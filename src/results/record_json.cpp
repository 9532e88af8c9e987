#include "results/record_json.h"

#include <string>

#include "platform/clock.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"

namespace {

nlohmann::json& record_extras() {
    static nlohmann::json extras = nlohmann::json::object();
    return extras;
}

}  // namespace

void set_record_extras(const nlohmann::json& extras) {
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
    return nlohmann::json{{"interval_s", samples.interval_ns() / RateSamples::first_interval_ns},
                          {"counts", counts}};
}

std::string record_line(const nlohmann::json& record) {
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_record(ActionOutcome& outcome, const nlohmann::json& record, const char* csv_name) {
    append_precise_line(outcome, record_line(record), csv_name);
}
