#include "helpers/report/tidy_output.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>

const std::vector<const char*> tidy_columns = {
    "run",         "source",    "id",          "time",          "host",       "station",
    "version",     "lan_name",  "load_type",   "evaluator",     "comment",    "file_size",
    "status",      "fleet_run", "fleet_phase", "load_stations", "fleet_plan", "test",
    "record_size", "seconds",   "ns",          "bytes",         "mb_per_s",   "ops_per_s",
    "p50_ns",      "p90_ns",    "p99_ns",      "p999_ns",       "max_ns"};

namespace {

using Field = std::variant<std::monostate, int64_t, double, std::string>;
using Row = std::vector<Field>;

std::optional<int64_t> maybe(bool present, int64_t value) {
    return present ? std::optional<int64_t>(value) : std::nullopt;
}

Field of(const std::optional<int64_t>& value) {
    return value ? Field(*value) : Field();
}

Field of_double(double value) {
    return std::isfinite(value) ? Field(value) : Field();
}

Field of_text(const std::string& text) {
    return text.empty() ? Field() : Field(text);
}

// Control characters (a JSON text may carry any) become blanks, as on the
// page; tabs and line breaks stay, for CSV quotes them.
std::string clean(const std::string& text) {
    std::string out = as_utf8(text);
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
            c == 0x7f)
            c = ' ';
    return out;
}

std::vector<Row> tidy_rows(const ResultSet& results) {
    std::vector<Row> rows;
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const CombinedRun& run = results.runs[r];
        std::string source;
        for (const RunPiece& piece : run.pieces)
            source += (source.empty() ? "" : "; ") + piece.file + ":" + std::to_string(piece.line);
        std::string time;
        if (run.start) {
            time = utc_time_text(*run.start);
            time[10] = 'T';
            time += 'Z';
        }
        for (int test = 0; test < report_test_count; ++test)
            for (size_t c = 0; c < run.record_sizes.size(); ++c) {
                Row row;
                row.reserve(tidy_columns.size());
                row.emplace_back(static_cast<int64_t>(r + 1));
                row.emplace_back(clean(source));
                row.push_back(of_text(run.id));
                row.push_back(of_text(time));
                row.push_back(of_text(clean(run.host)));
                row.push_back(of_text(clean(run.station)));
                row.push_back(of_text(clean(run.version)));
                for (const std::string* text :
                     {&run.lan_name, &run.load_type, &run.evaluator, &run.comment})
                    row.emplace_back(clean(*text));
                row.emplace_back(run.file_size);
                row.emplace_back(std::string(run.terminated ? "terminated" : "complete"));
                if (run.fleet) {
                    row.emplace_back(run.fleet->run);
                    row.emplace_back(run.fleet->phase);
                    row.emplace_back(run.fleet->load_stations);
                    row.push_back(of_text(clean(run.fleet->plan)));
                } else {
                    row.resize(row.size() + 4);
                }
                row.emplace_back(std::string(report_test_labels[test]));
                row.emplace_back(run.record_sizes[c]);
                row.push_back(of_double(run.seconds[test][c]));
                PreciseFigures figures;
                if (run.precise) figures = (*run.precise)[test][c];
                const bool present = figures.present;
                const double ns = static_cast<double>(figures.ns);
                row.push_back(of(maybe(present, figures.ns)));
                row.push_back(of(maybe(present, figures.bytes)));
                // The record's own rates; MB/s from its bytes and
                // nanoseconds where it leaves them out.
                if (present && figures.mb_per_s) {
                    row.push_back(*figures.mb_per_s);
                } else {
                    row.push_back(present && figures.ns > 0
                                      ? of_double(static_cast<double>(figures.bytes) * 1e3 / ns)
                                      : Field());
                }
                row.push_back(present && figures.ops_per_s ? Field(*figures.ops_per_s) : Field());
                const bool latency = present && figures.latency;
                const Latency l = latency ? *figures.latency : Latency{};
                for (int64_t value : {l.p50, l.p90, l.p99, l.p999, l.max})
                    row.push_back(of(maybe(latency, value)));
                rows.push_back(std::move(row));
            }
    }
    return rows;
}

// The shortest text that reads back as the same double.
std::string number_text(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string csv_field(const Field& field) {
    if (std::holds_alternative<int64_t>(field)) return std::to_string(std::get<int64_t>(field));
    if (std::holds_alternative<double>(field)) return number_text(std::get<double>(field));
    if (!std::holds_alternative<std::string>(field)) return "";
    const std::string& text = std::get<std::string>(field);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string tidy_csv(const ResultSet& results) {
    std::string out;
    for (size_t i = 0; i < tidy_columns.size(); ++i)
        out += (i ? "," : "") + std::string(tidy_columns[i]);
    out += "\r\n";
    for (const Row& row : tidy_rows(results)) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            out += csv_field(row[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string tidy_json(const ResultSet& results) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const Row& row : tidy_rows(results)) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i = 0; i < row.size(); ++i) {
            nlohmann::ordered_json& value = object[tidy_columns[i]];
            if (std::holds_alternative<int64_t>(row[i])) value = std::get<int64_t>(row[i]);
            if (std::holds_alternative<double>(row[i])) value = std::get<double>(row[i]);
            if (std::holds_alternative<std::string>(row[i])) value = std::get<std::string>(row[i]);
        }
        rows.push_back(std::move(object));
    }
    // The keys in the order of the CSV columns. Every text is valid UTF-8
    // already; the handler is only a guard.
    return rows.dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
