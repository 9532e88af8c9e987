#include "helpers/report/tidy_output.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <list>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "helpers/report/applied_load.h"

const std::vector<const char*> tidy_columns = {"run",
                                               "source",
                                               "id",
                                               "time",
                                               "host",
                                               "station",
                                               "version",
                                               "setup.0",
                                               "setup.1",
                                               "setup.2",
                                               "setup.3",
                                               "setup.4",
                                               "setup.5",
                                               "setup.6",
                                               "setup.7",
                                               "setup.8",
                                               "setup.9",
                                               "setup.A",
                                               "setup.B",
                                               "fleet.run",
                                               "fleet.phase",
                                               "fleet.load_stations",
                                               "fleet.plan",
                                               "applied_per_s",
                                               "applied_load_1_per_s",
                                               "applied_load_2_per_s",
                                               "applied_load_3_per_s",
                                               "applied_unknown",
                                               "load_type",
                                               "file_size",
                                               "terminated",
                                               "test",
                                               "record_size",
                                               "seconds",
                                               "ns",
                                               "bytes",
                                               "mb_per_s",
                                               "ops_per_s",
                                               "latency_ns.p50",
                                               "latency_ns.p90",
                                               "latency_ns.p99",
                                               "latency_ns.p999",
                                               "latency_ns.max"};

namespace {

using Json = nlohmann::ordered_json;

// The names a row gives the fields the reader knows: a field the records
// add beside them never takes one of these.
const std::unordered_set<std::string>& named_keys() {
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> names;
        for (const char* column : tidy_columns) {
            const std::string name = column;
            names.insert(name.substr(0, name.find('.')));
        }
        return names;
    }();
    return keys;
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

// The value with every text and every name cleaned.
Json cleaned(const Json& value) {
    if (value.is_string()) return clean(value.get<std::string>());
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(cleaned(item));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    for (const auto& [name, item] : value.items()) out[clean(name)] = cleaned(item);
    return out;
}

// The fields a record adds to one of its objects, behind those the reader
// knows: a name the object has already keeps its known value.
void add_unknown(Json& object, const OtherFields& other) {
    if (!other.is_object()) return;
    for (const auto& [name, value] : other.items()) {
        const std::string key = clean(name);
        if (!object.contains(key)) object[key] = cleaned(value);
    }
}

Json text_or_null(const std::string& text) {
    return text.empty() ? Json() : Json(clean(text));
}

// The fields the records add: each under its own name unless the row has
// that name already, else under its object's name in the record.
void add_other(Json& row, const OtherFields& other, const char* object) {
    if (!other.is_object()) return;
    for (const auto& [name, value] : other.items()) {
        const std::string key = clean(name);
        if (named_keys().count(key) == 0 && !row.contains(key)) {
            row[key] = cleaned(value);
        } else if (!row.contains(object) || row[object].is_object()) {
            Json& outer = row[object];
            if (outer.is_null()) outer = Json::object();
            outer[key] = cleaned(value);
        } else {
            // The object's name is a field of the record's own: its path
            // as one name.
            row[std::string(object) + "." + key] = cleaned(value);
        }
    }
}

// The setup as the record has it, with the evaluator, LAN name and comment
// the run shows (a report's, where the record has none of its own); a run
// without a record has these three only.
Json setup_of(const CombinedRun& run) {
    Json setup = run.setup.is_object() ? cleaned(run.setup) : Json::object();
    const std::pair<const char*, const std::string*> shown[] = {
        {"0", &run.evaluator}, {"1", &run.lan_name}, {"2", &run.comment}};
    for (const auto& [key, text] : shown)
        if (run.has_report || setup.contains(key)) setup[key] = clean(*text);
    return setup.empty() ? Json() : setup;
}

// The load a fleet phase's stations applied during its TIMED Test, per
// load type and in all, null where it is unknown, with why it is; all null
// for a run that is no fleet phase.
void add_applied(Json& row, const AppliedLoad* applied) {
    const bool known = applied && applied->known();
    row["applied_per_s"] = known ? Json(applied->total()) : Json();
    for (int load = 1; load <= load_type_count; ++load)
        row["applied_load_" + std::to_string(load) + "_per_s"] =
            applied && applied->known(load) ? Json(applied->per_s[load - 1]) : Json();
    row["applied_unknown"] = applied && !known ? Json(applied->unknown_reason()) : Json();
}

// What every row of one run holds: the report's own fields, the record's
// and its timed object's.
Json run_fields(const CombinedRun& run, size_t index, const AppliedLoads& applied) {
    Json row = Json::object();
    row["run"] = static_cast<int64_t>(index + 1);
    std::string source;
    for (const RunPiece& piece : run.pieces)
        source += (source.empty() ? "" : "; ") + piece.file + ":" + std::to_string(piece.line);
    row["source"] = clean(source);
    row["id"] = text_or_null(run.id);
    Json time;
    if (run.start) {
        std::string text = utc_time_text(*run.start);
        text[10] = 'T';
        time = text + "Z";
    }
    row["time"] = time;
    row["host"] = text_or_null(run.host);
    row["station"] = run.station ? Json(*run.station) : Json();
    row["version"] = text_or_null(run.version);
    row["setup"] = setup_of(run);
    Json fleet;
    if (run.fleet) {
        fleet = {{"run", run.fleet->run},
                 {"phase", run.fleet->phase},
                 {"load_stations", run.fleet->load_stations},
                 {"plan", text_or_null(run.fleet->plan)}};
        add_unknown(fleet, run.fleet->other);
    }
    row["fleet"] = fleet;
    add_other(row, run.record_other, "record");
    add_applied(row, applied.of(run));
    row["load_type"] = clean(run.load_type);
    row["file_size"] = run.file_size;
    row["terminated"] = run.terminated;
    add_other(row, run.timed_other, "timed");
    return row;
}

Json latency_of(const Latency& l) {
    Json latency = {
        {"p50", l.p50}, {"p90", l.p90}, {"p99", l.p99}, {"p999", l.p999}, {"max", l.max}};
    add_unknown(latency, l.other);
    return latency;
}

// One test at one record size of the run, behind the run's own fields.
Json test_row(const CombinedRun& run, const Json& fields, int test, size_t column) {
    Json row = fields;
    row["test"] = timed_test_record_names[test];
    row["record_size"] = run.record_sizes[column];
    const double seconds = run.seconds[test][column];
    row["seconds"] = std::isfinite(seconds) ? Json(seconds) : Json();
    const PreciseFigures* figures = nullptr;
    if (run.precise && (*run.precise)[test][column].present)
        figures = &(*run.precise)[test][column];
    const auto optional = [](const std::optional<double>& value) {
        return value ? Json(*value) : Json();
    };
    row["ns"] = figures ? Json(figures->ns) : Json();
    row["bytes"] = figures ? Json(figures->bytes) : Json();
    row["mb_per_s"] = figures ? optional(figures->mb_per_s) : Json();
    row["ops_per_s"] = figures ? optional(figures->ops_per_s) : Json();
    row["latency_ns"] = figures && figures->latency ? latency_of(*figures->latency) : Json();
    if (figures) add_other(row, figures->other, "tests");
    return row;
}

// Hands each row to `use`, run by run, test by test, record size by record
// size. The rows are made twice, once for the columns and once to write,
// rather than held: a long file has many.
template <typename Use>
void for_each_row(const ResultSet& results, Use use) {
    const AppliedLoads applied(results);
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const CombinedRun& run = results.runs[r];
        const Json fields = run_fields(run, r, applied);
        for (int test = 0; test < timed_test_count; ++test)
            for (size_t c = 0; c < run.record_sizes.size(); ++c)
                use(test_row(run, fields, test, c));
    }
}

// Names in an order that keeps each row's own: the known ones first, and a
// name first seen in a row behind the name that comes before it there.
class NameOrder {
  public:
    explicit NameOrder(const std::vector<std::string>& known) {
        for (const std::string& name : known) add(name, names_.end());
    }
    // The names of one row in its order.
    void merge(const std::vector<std::string>& row) {
        auto behind = names_.begin();
        for (const std::string& name : row) {
            const auto found = at_.find(name);
            if (found != at_.end()) {
                behind = std::next(found->second);
            } else {
                behind = std::next(add(name, behind));
            }
        }
    }
    std::vector<std::string> names() const { return {names_.begin(), names_.end()}; }

  private:
    std::list<std::string>::iterator add(const std::string& name,
                                         std::list<std::string>::iterator before) {
        const auto at = names_.insert(before, name);
        at_.emplace(name, at);
        return at;
    }

    std::list<std::string> names_;
    std::unordered_map<std::string, std::list<std::string>::iterator> at_;
};

// The fields of a row that hold a value, by their paths: a field inside
// an object as "object.field"; a list is one field.
void leaves(const Json& value, const std::string& path,
            std::vector<std::pair<std::string, const Json*>>& out) {
    if (value.is_null()) return;
    if (!value.is_object()) {
        out.emplace_back(path, &value);
        return;
    }
    for (const auto& [name, item] : value.items())
        leaves(item, path.empty() ? name : path + "." + name, out);
}

std::vector<std::pair<std::string, const Json*>> leaves_of(const Json& row) {
    std::vector<std::pair<std::string, const Json*>> out;
    leaves(row, "", out);
    return out;
}

std::vector<std::string> csv_header(const ResultSet& results) {
    NameOrder order(std::vector<std::string>(tidy_columns.begin(), tidy_columns.end()));
    for_each_row(results, [&](const Json& row) {
        std::vector<std::string> names;
        for (const auto& [path, value] : leaves_of(row)) names.push_back(path);
        order.merge(names);
    });
    return order.names();
}

// The shortest text that reads back as the same double.
std::string number_text(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string quoted(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A value as a CSV field: a number as it reads back, true or false, a text
// as it is, a list as its JSON text.
std::string csv_field(const Json* value) {
    if (value == nullptr || value->is_null()) return "";
    if (value->is_number_float()) return number_text(value->get<double>());
    if (value->is_string()) return quoted(value->get<std::string>());
    return quoted(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::string tidy_csv(const ResultSet& results) {
    const std::vector<std::string> header = csv_header(results);
    std::string out;
    for (size_t i = 0; i < header.size(); ++i) out += (i ? "," : "") + quoted(header[i]);
    out += "\r\n";
    std::unordered_map<std::string, size_t> column;
    for (size_t i = 0; i < header.size(); ++i) column.emplace(header[i], i);
    std::vector<const Json*> fields(header.size());
    for_each_row(results, [&](const Json& row) {
        std::fill(fields.begin(), fields.end(), nullptr);
        for (const auto& [path, value] : leaves_of(row)) fields[column.at(path)] = value;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            out += csv_field(fields[i]);
        }
        out += "\r\n";
    });
    return out;
}

std::string tidy_json(const ResultSet& results) {
    // Every row has every key, in one order.
    std::vector<std::string> known;
    for (const char* column : tidy_columns) {
        const std::string name = std::string(column).substr(0, std::string(column).find('.'));
        if (known.empty() || known.back() != name) known.push_back(name);
    }
    NameOrder order(known);
    for_each_row(results, [&](const Json& row) {
        std::vector<std::string> names;
        for (const auto& item : row.items()) names.push_back(item.key());
        order.merge(names);
    });
    const std::vector<std::string> keys = order.names();
    std::string out = "[";
    bool first = true;
    for_each_row(results, [&](const Json& row) {
        Json object = Json::object();
        for (const std::string& key : keys) {
            const auto found = row.find(key);
            object[key] = found == row.end() ? Json() : *found;
        }
        // Each row indented by one tab inside the list. Every text is
        // valid UTF-8 already; the handler is only a guard.
        const std::string text = object.dump(1, '\t', false, Json::error_handler_t::replace);
        out += first ? "\n\t" : ",\n\t";
        first = false;
        for (char c : text) {
            out += c;
            if (c == '\n') out += '\t';
        }
    });
    return out + (first ? "]\n" : "\n]\n");
}
