/*
 * Turns one line of JSON into a typed record, or into a message saying what is wrong with it.
 * parse_precise_record parses the line, reads the type and the origin, then hands the object to
 * the reader for timed, load or build records. These readers go through Fields, a view over one
 * JSON object that reports into the caller's problem string; the first failure stops the reading,
 * so its message is the one the caller sees. Paths such as results[0].tests[2] are passed down to
 * nested readers so that a message can locate its field.
 */
#include "report/precise_records.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

// The records, field by field (* marks a field a record cannot do without):
//
//   every record   type*, host*, time* (or start), station, version,
//                  setup: {"0": ..., "B": ...} (the twelve setup values)
//   "timed"        load_type*, file_size*, lan_name, evaluator, comment
//                  (else setup items 1, 0 and 2),
//                  status ("complete", the default, or "terminated"),
//                  results*: [{record_size*, tests*: [{test*, seconds, ns*,
//                  bytes, ops, latency_ns: {p50*, p90*, p99*, p999*, max*}}]}]
//   "load"         load* (1, 2 or 3), samples*: {interval_s*, counts*: [...]}
//   "build"        depth, nodes, records, ns
//
// A test is named by its key ("append", "sequential_read",
// "sequential_write", "random_read", "random_write") or by its label as the
// reports print it ("Append to file", ...).

namespace {

using nlohmann::json;

// Both tables are indexed by the same test number, which is also the row in the figures of a timed
// record. A change of order must be made in both, and neither may be short of an entry, since
// test_index compares every one.
constexpr std::array<const char*, precise_test_count> test_keys = {
    "append", "sequential_read", "sequential_write", "random_read", "random_write"};
constexpr std::array<const char*, precise_test_count> test_names = {
    "Append to file", "Sequential read", "Sequential write", "Random read", "Random write"};

// The checked readers: each leaves a message naming the field when the field
// is missing (and needed) or of the wrong kind, so that a damaged line says
// what it lacks.
class Fields {
  public:
    // Keeps references to the object and the problem string, so both must outlive the reader. An
    // empty path stands for the top level of the record.
    Fields(const json& object, std::string path, std::string& problem)
        : object_(object), path_(std::move(path)), problem_(problem) {}

    // A JSON null counts as absent. The pointer leads into the object itself and is good only as
    // long as that object is. An absent field leaves a message only when it is needed.
    const json* find(const char* name, bool needed) {
        const auto at = object_.find(name);
        if (at == object_.end() || at->is_null()) {
            if (needed) missing(name);
            return nullptr;
        }
        return &*at;
    }
    // An absent optional field is a success that leaves value untouched, so a caller can set a
    // default beforehand, as timed_fields does for the status. The readers whole and number do the
    // same.
    bool text(const char* name, bool needed, std::string& value) {
        const json* field = find(name, needed);
        if (field == nullptr) return !needed;
        if (!field->is_string()) return wrong(name, "a text");
        value = field->get<std::string>();
        return true;
    }
    // Whole numbers, also when written as 1e9 or 2.0.
    bool whole(const char* name, bool needed, std::optional<int64_t>& value) {
        const json* field = find(name, needed);
        if (field == nullptr) return !needed;
        if (field->is_number_integer()) {
            // The library keeps a large positive integer as unsigned. 10000000000000000000 fits
            // there but would turn negative as int64_t, so it is refused before the conversion.
            if (field->is_number_unsigned() &&
                field->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
                return wrong(name, "a number of at most 19 digits");
            value = field->get<int64_t>();
            return true;
        }
        if (field->is_number_float()) {
            const double number = field->get<double>();
            // The bound lies just under 2^63 (about 9.223e18), so the cast below cannot overflow.
            // 1e9 passes as 1000000000, while 2.5 differs from its floor and falls through to the
            // message.
            if (std::isfinite(number) && number == std::floor(number) &&
                std::fabs(number) < 9.2e18) {
                value = static_cast<int64_t>(number);
                return true;
            }
        }
        return wrong(name, "a whole number");
    }
    bool whole_at_least(const char* name, bool needed, int64_t least,
                        std::optional<int64_t>& value) {
        if (!whole(name, needed, value)) return false;
        // An absent optional field has no value here and passes. The wording fits a least of 0 or
        // 1, the two bounds in use; another bound needs its own message.
        if (value && *value < least)
            return wrong(name, least == 0 ? "a number of 0 or more" : "a number above 0");
        return true;
    }
    bool number(const char* name, bool needed, std::optional<double>& value) {
        const json* field = find(name, needed);
        if (field == nullptr) return !needed;
        if (!field->is_number()) return wrong(name, "a number");
        value = field->get<double>();
        if (!std::isfinite(*value)) return wrong(name, "a finite number");
        return true;
    }
    bool object(const char* name, bool needed, const json*& value) {
        // A null pointer with a true result means an absent optional field, so a caller that
        // passes needed as false must test the pointer before following it.
        value = find(name, needed);
        if (value == nullptr) return !needed;
        if (!value->is_object()) return wrong(name, "an object");
        return true;
    }
    bool array(const char* name, bool needed, const json*& value) {
        value = find(name, needed);
        if (value == nullptr) return !needed;
        if (!value->is_array()) return wrong(name, "a list");
        return true;
    }
    // At the top level the name stands alone ("host"); below it a dot joins the two, so "tests"
    // under results[0] becomes results[0].tests.
    std::string path(const char* name) const { return path_.empty() ? name : path_ + "." + name; }

  private:
    bool missing(const char* name) {
        problem_ = "the field \"" + path(name) + "\" is missing";
        return false;
    }
    // Returns false so that a reader can set the message and fail in one statement.
    bool wrong(const char* name, const char* kind) {
        problem_ = "the field \"" + path(name) + "\" is not " + kind;
        return false;
    }

    const json& object_;
    std::string path_;
    std::string& problem_;
};

// The station may be named or numbered.
bool station_field(const json& object, std::string& station, std::string& problem) {
    const auto at = object.find("station");
    if (at == object.end() || at->is_null()) return true;
    if (at->is_string()) {
        station = at->get<std::string>();
    } else if (at->is_number_integer()) {
        // A number is kept as its JSON text, so 7 and "7" name the same station.
        station = at->dump();
    } else {
        problem = "the field \"station\" is neither a text nor a whole number";
        return false;
    }
    return true;
}

bool origin_fields(const json& object, RecordOrigin& origin, std::string& problem) {
    Fields fields(object, "", problem);
    if (!fields.text("host", true, origin.host) || !station_field(object, origin.station, problem))
        return false;
    // "time" as the program writes it; "start" as other tools name it.
    const char* name = object.contains("time") || !object.contains("start") ? "time" : "start";
    // With both fields present "time" wins, and with neither the message asks for "time". A "time"
    // that is null counts as missing even when "start" is there, because the choice looks only at
    // whether the key exists.
    const json* start = fields.find(name, true);
    if (start == nullptr) return false;
    if (start->is_string()) {
        const auto seconds = parse_utc_time(start->get<std::string>());
        if (!seconds) {
            problem = std::string("the field \"") + name +
                      "\" is no time of the form 2026-12-24T12:40:28Z";
            return false;
        }
        origin.start = *seconds;
    } else if (start->is_number()) {
        const double seconds = start->get<double>();
        // Checked before the cast: up to 1e15 a double still holds whole seconds exactly, and
        // int64_t takes them with room to spare.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
            problem = std::string("the field \"") + name + "\" is out of range";
            return false;
        }
        // A fraction is rounded towards the past on both sides of the epoch: -0.5 becomes -1,
        // where a plain cast would give 0.
        origin.start = static_cast<int64_t>(std::floor(seconds));
    } else {
        problem =
            std::string("the field \"") + name + "\" is neither a time nor a number of seconds";
        return false;
    }
    return true;
}

// A text of the run's own, else the setup value the record carries for it
// ("setup": {"0": evaluator, "1": LAN name, "2": comment, ...}).
bool text_or_setup(const json& object, const char* name, const char* key, std::string& value,
                   std::string& problem) {
    Fields fields(object, "", problem);
    // The first call only asks whether the field is there. One of the wrong kind is then an error
    // and is not replaced by the setup value.
    if (fields.find(name, false) != nullptr) return fields.text(name, false, value);
    const auto setup = object.find("setup");
    // A setup that is absent or no object is passed over and value stays as it was; only an item
    // of the wrong kind fails.
    if (setup == object.end() || !setup->is_object()) return true;
    const auto item = setup->find(key);
    if (item == setup->end() || item->is_null()) return true;
    if (!item->is_string()) {
        problem = std::string("the field \"setup.") + key + "\" is not a text";
        return false;
    }
    value = item->get<std::string>();
    return true;
}

// The comparison is exact, letter case included: "random_read" and "Random read" both give 3,
// "Random Read" gives -1.
int test_index(const std::string& name) {
    for (int t = 0; t < precise_test_count; ++t)
        if (name == test_keys[t] || name == test_names[t]) return t;
    return -1;
}

bool latency_fields(const json& object, const std::string& path, Latency& latency,
                    std::string& problem) {
    Fields fields(object, path, problem);
    std::optional<int64_t> p50, p90, p99, p999, max;
    if (!fields.whole_at_least("p50", true, 0, p50) ||
        !fields.whole_at_least("p90", true, 0, p90) ||
        !fields.whole_at_least("p99", true, 0, p99) ||
        !fields.whole_at_least("p999", true, 0, p999) ||
        !fields.whole_at_least("max", true, 0, max))
        return false;
    // Filled by position, so this order must match the members of Latency. The values can be
    // dereferenced because a needed field that was read without failure has one.
    latency = {*p50, *p90, *p99, *p999, *max};
    return true;
}

bool test_fields(const json& object, const std::string& path, int& test, PreciseFigures& figures,
                 std::string& problem) {
    Fields fields(object, path, problem);
    std::string name;
    if (!fields.text("test", true, name)) return false;
    test = test_index(name);
    if (test < 0) {
        problem = "the field \"" + fields.path("test") + "\" names no timed test";
        return false;
    }
    std::optional<double> seconds;
    std::optional<int64_t> ns;
    if (!fields.number("seconds", false, seconds) || !fields.whole_at_least("ns", true, 0, ns) ||
        !fields.whole_at_least("bytes", false, 0, figures.bytes) ||
        !fields.whole_at_least("ops", false, 0, figures.ops))
        return false;
    // Marks the cell as filled, which is how timed_fields notices a second entry for the same
    // test.
    figures.present = true;
    // NaN keeps an absent duration apart from a measured 0. It compares unequal even to itself, so
    // code using it has to test with std::isnan.
    figures.seconds = seconds ? *seconds : std::numeric_limits<double>::quiet_NaN();
    figures.ns = *ns;
    const json* latency = nullptr;
    if (!fields.object("latency_ns", false, latency)) return false;
    if (latency != nullptr) {
        Latency value;
        if (!latency_fields(*latency, fields.path("latency_ns"), value, problem)) return false;
        // Set only once all five values were read; without the object the latency keeps its
        // default.
        figures.latency = value;
    }
    return true;
}

bool timed_fields(const json& object, PreciseTimed& timed, std::string& problem) {
    Fields fields(object, "", problem);
    std::optional<int64_t> file_size;
    std::string status = "complete";
    const json* results = nullptr;
    if (!fields.text("load_type", true, timed.load_type) ||
        !fields.whole_at_least("file_size", true, 0, file_size) ||
        !text_or_setup(object, "lan_name", "1", timed.lan_name, problem) ||
        !text_or_setup(object, "evaluator", "0", timed.evaluator, problem) ||
        !text_or_setup(object, "comment", "2", timed.comment, problem) ||
        !fields.text("status", false, status) || !fields.array("results", true, results))
        return false;
    if (status != "complete" && status != "terminated") {
        problem = "the field \"status\" is neither \"complete\" nor \"terminated\"";
        return false;
    }
    timed.terminated = status == "terminated";
    timed.file_size = *file_size;
    for (size_t c = 0; c < results->size(); ++c) {
        const json& column = (*results)[c];
        const std::string path = "results[" + std::to_string(c) + "]";
        if (!column.is_object()) {
            problem = "the field \"" + path + "\" is not an object";
            return false;
        }
        Fields column_fields(column, path, problem);
        std::optional<int64_t> record_size;
        const json* tests = nullptr;
        // A record size must be at least 1, whereas the file size above may be 0.
        if (!column_fields.whole_at_least("record_size", true, 1, record_size) ||
            !column_fields.array("tests", true, tests))
            return false;
        timed.record_sizes.push_back(*record_size);
        // Every row grows by one cell for each column, so figures[test][c] belongs to
        // record_sizes[c]. Tests that the column does not list keep their empty cell, and the rows
        // stay equally long.
        for (auto& row : timed.figures) row.emplace_back();
        for (size_t t = 0; t < tests->size(); ++t) {
            const std::string test_path = path + ".tests[" + std::to_string(t) + "]";
            if (!(*tests)[t].is_object()) {
                problem = "the field \"" + test_path + "\" is not an object";
                return false;
            }
            int test = -1;
            PreciseFigures figures;
            if (!test_fields((*tests)[t], test_path, test, figures, problem)) return false;
            // back() is the cell of the current column, so a test may occur once in each column
            // but not twice in one. Key and label count as the same test: "append" followed by
            // "Append to file" is a repeat.
            if (timed.figures[test].back().present) {
                problem = "the field \"" + test_path + "\" repeats a test";
                return false;
            }
            timed.figures[test].back() = figures;
        }
    }
    // A terminated run may have no column at all; a complete one needs at least one.
    if (timed.record_sizes.empty() && !timed.terminated) {
        problem = "the field \"results\" is empty";
        return false;
    }
    return true;
}

bool load_fields(const json& object, LoadRun& load, std::string& problem) {
    Fields fields(object, "", problem);
    std::optional<int64_t> number;
    const json* samples = nullptr;
    if (!fields.whole("load", true, number) || !fields.object("samples", true, samples))
        return false;
    // Checked while still 64 bits wide: after the cast to int, 4294967297 would typically have
    // become 1 and passed as a load.
    if (*number < 1 || *number > 3) {
        problem = "the field \"load\" is not 1, 2 or 3";
        return false;
    }
    load.load = static_cast<int>(*number);
    Fields sample_fields(*samples, "samples", problem);
    std::optional<double> interval;
    const json* counts = nullptr;
    if (!sample_fields.number("interval_s", true, interval) ||
        !sample_fields.array("counts", true, counts))
        return false;
    // Fields::number accepts zero and negative values, so the range is checked here.
    if (*interval <= 0) {
        problem = "the field \"samples.interval_s\" is not above 0";
        return false;
    }
    load.interval_s = *interval;
    load.counts.reserve(counts->size());
    for (const json& count : *counts) {
        // is_number has to come first, because get<double> throws on a text. Counts are kept as
        // doubles, so 2.5 passes; one bad entry refuses the whole record, while an empty list is
        // accepted.
        if (!count.is_number() || !std::isfinite(count.get<double>()) || count.get<double>() < 0) {
            problem = "the field \"samples.counts\" holds something other than counts";
            return false;
        }
        load.counts.push_back(count.get<double>());
    }
    return true;
}

// All four fields may be absent, but one that is present must be a whole number of 0 or more. The
// chain stops at the first failure, which keeps that field's message.
bool build_fields(const json& object, BuildRun& build, std::string& problem) {
    Fields fields(object, "", problem);
    return fields.whole_at_least("depth", false, 0, build.depth) &&
           fields.whole_at_least("nodes", false, 0, build.nodes) &&
           fields.whole_at_least("records", false, 0, build.records) &&
           fields.whole_at_least("ns", false, 0, build.ns);
}

// Reads exactly count decimal digits: "07" gives 7, while a sign, a blank or a text that ends too
// soon gives -1. No valid result is negative, so -1 is unambiguous, and the two to four digits
// asked for here cannot overflow an int.
int digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<int64_t> parse_utc_time(std::string_view text) {
    // YYYY-MM-DD[T ]HH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2),
              second = digits(text, 17, 2);
    // The order matters: a second of 0 or more proves that the text has at least 19 characters,
    // and only then are the separators at 4 to 16 read. Testing them first could read past the end
    // of a short text.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A dot needs at least one digit after it. The fraction is checked but not kept, so
        // 12:40:28.9 gives the same second as 12:40:28.
        if (at == first) return std::nullopt;
    }
    int offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        // Valid minutes prove that the text reaches past the colon, so text[at + 3] is looked at
        // only after them.
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || text[at + 3] != ':')
            return std::nullopt;
        // Seconds ahead of UTC, subtracted at the end: 12:40:28+02:00 has the offset 7200 and
        // becomes 10:40:28 UTC.
        offset = (hours * 60 + minutes) * 60 * (text[at] == '+' ? 1 : -1);
        at += 6;
    } else {
        return std::nullopt;  // a time without its zone says nothing certain
    }
    // Anything after the zone, even a blank, refuses the text.
    if (at != text.size()) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm takes the fields as UTC whatever the local zone is, and writes them back in normal
    // form, which the check of the day relies on.
    const time_t seconds = timegm(&fields);
    // timegm carries 31 February into March: such a date is no date.
    if (fields.tm_mday != day) return std::nullopt;
    return static_cast<int64_t>(seconds) - offset;
}

// The text carries no zone, so parse_utc_time does not accept it back.
std::string utc_time_text(int64_t seconds) {
    const time_t value = static_cast<time_t>(seconds);
    std::tm fields{};
    // gmtime_r fails when the year does not fit its field; the bare number of seconds then stands
    // in for the date.
    if (gmtime_r(&value, &fields) == nullptr) return std::to_string(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

std::optional<PreciseRecord> parse_precise_record(std::string_view line, int line_number,
                                                  std::string& problem) {
    // No exceptions: a line that does not parse comes back discarded.
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded()) {
        problem = "not a valid JSON record";
        return std::nullopt;
    }
    if (!object.is_object()) {
        problem = "the JSON value is not an object";
        return std::nullopt;
    }
    std::string type;
    if (!Fields(object, "", problem).text("type", true, type)) return std::nullopt;
    PreciseRecord record;
    RecordOrigin origin;
    origin.line = line_number;
    // Read before the type is looked at, so a record of an unknown type without a host is reported
    // for the missing host.
    if (!origin_fields(object, origin, problem)) return std::nullopt;
    // Stays false for an unknown type, so that branch only has to leave its message.
    bool read = false;
    if (type == "timed") {
        record.kind = PreciseRecord::Kind::timed;
        // Only the part that matches kind is filled, so a caller must look at kind before using
        // one.
        record.timed.origin = origin;
        read = timed_fields(object, record.timed, problem);
    } else if (type == "load") {
        record.kind = PreciseRecord::Kind::load;
        record.load.origin = origin;
        read = load_fields(object, record.load, problem);
    } else if (type == "build") {
        record.kind = PreciseRecord::Kind::build;
        record.build.origin = origin;
        read = build_fields(object, record.build, problem);
    } else {
        // Keeps a damaged line with a very long type from swelling the message.
        if (type.size() > 40) type = type.substr(0, 40) + "...";
        problem = "a record of the unknown type \"" + type + "\"";
    }
    // A partly filled record is dropped here. On success problem is left as the caller passed it,
    // so the result, not the message, tells whether the line was read.
    if (!read) return std::nullopt;
    return record;
}
