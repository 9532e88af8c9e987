/*
 * Turns one line of JSON into a typed record, or into a message that says what is wrong with it.
 * parse_precise_record chooses the kind by the type field, reads the origin that all kinds share,
 * and then the object that bears the type's name. The readers below it work through Fields, return
 * false at the first failure and leave its message in the one `problem` string they all share,
 * which is why their calls are chained with && and ||. The time functions convert between text and
 * seconds since 1970 in UTC.
 */
#include "helpers/report/precise_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

// The records, field by field (* marks a field a record cannot do without;
// a field that is there must be of its kind):
//
//   every record   type*, time*, host*, id (32 hex digits), station (0 to
//                  15203), version, setup: {"0": ..., "B": ...} (kept as
//                  it is of a timed record),
//                  fleet: {run* (32 hex digits), phase*, load_stations*, plan}
//   "timed": {     load_type*, file_size*, terminated (true or false),
//                  tests*: [{test*, record_size*, seconds*, ns*, bytes*,
//                  mb_per_s, ops_per_s,
//                  latency_ns: {p50*, p90*, p99*, p999*, max*}}]}
//   "load": {      load* (1, 2 or 3), run, ns*, count*, per_s, read_errors,
//                  write_errors, latency_ns, samples: {interval_s*, counts*},
//                  reads, updates, index_updates, lock_refusals,
//                  lock_wait_ns, lock_warning (a text or null),
//                  window: {ns*, count*, per_s, latency_ns}}
//   "build": {     levels, nodes, records, bytes, ns, mb_per_s, completed}
//
// Of the record itself, its fleet, its timed object, each test and each
// latency_ns, the fields not named here are kept in `other`, for the tidy
// outputs to carry on under their own names.
//
// The tests stand record size by record size, each size's five in the order
// run. A size whose tests are all there, or a test that comes again, begins
// the next column, so that a size given twice makes two columns; a run that
// was not terminated has all five tests in each. The LAN name, evaluator and
// comment are setup items 1, 0 and 2.

namespace {

using json = nlohmann::ordered_json;

constexpr int64_t highest_station = 15203;

// The fields of the object that are not among the known, null ones left
// out; null when none is left.
OtherFields other_fields(const json& object, std::initializer_list<std::string_view> known) {
    OtherFields other;
    for (const auto& [name, value] : object.items()) {
        // A null counts as absent here just as it does in Fields::find, so it is not carried on as
        // a value.
        if (value.is_null() || std::find(known.begin(), known.end(), name) != known.end()) continue;
        other[name] = value;
    }
    return other;
}

// A whole number of at least `least`, also when written as 1e9 or 2.0:
// nullptr, else what the value is not.
const char* whole_value(const json& value, int64_t least, int64_t& out) {
    // The unsigned case has to come first, because is_number_integer is true for unsigned numbers
    // too. A value above INT64_MAX would otherwise turn negative in the conversion.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return "a number of at most 19 digits";
        out = value.get<int64_t>();
    } else if (value.is_number_integer()) {
        out = value.get<int64_t>();
    } else {
        // A value that is no number at all becomes NAN, fails the finite test and gets the same
        // message as 2.5, which fails the floor test.
        const double number = value.is_number_float() ? value.get<double>() : NAN;
        // The bound of 9.2e18 lies just under 2^63 (about 9.223e18), so the cast below cannot
        // overflow.
        if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) >= 9.2e18)
            return "a whole number";
        out = static_cast<int64_t>(number);
    }
    // out is already written at this point, so a caller may use it only when nullptr comes back.
    // The second wording fits because the callers pass a least of 0 or 1.
    if (out < least) return least == 0 ? "a number of 0 or more" : "a number above 0";
    return nullptr;
}

// The checked readers: each leaves a message naming the field when the field
// is missing (and needed) or of the wrong kind, so that a damaged line says
// what it lacks. A null stands for a field that is not there.
class Fields {
  public:
    // The object and the problem string are held by reference and must outlive the reader. The
    // path is only a prefix for messages; it is empty for the record itself.
    Fields(const json& object, std::string path, std::string& problem)
        : object_(object), path_(std::move(path)), problem_(problem) {}

    const json* find(const char* name, bool needed) {
        const auto at = object_.find(name);
        // Absent and null give the same nullptr. A message is left only for a needed field, so an
        // optional one that is absent does not disturb `problem`.
        if (at == object_.end() || at->is_null()) {
            if (needed) missing(name);
            return nullptr;
        }
        return &*at;
    }
    bool text(const char* name, bool needed, std::string& value) {
        const json* field = find(name, needed);
        // The pattern of the readers here: without a field the result is !needed. A needed one
        // fails with the message find left, an optional one succeeds and leaves the value as it
        // was.
        if (field == nullptr) return !needed;
        if (!field->is_string()) return wrong(name, "a text");
        value = field->get<std::string>();
        return true;
    }
    bool text(const char* name, std::optional<std::string>& value) {
        std::string read;
        // Asked first because the call below also succeeds for an absent field; without this the
        // optional would then hold an empty text instead of nothing.
        if (find(name, false) == nullptr) return true;
        if (!text(name, false, read)) return false;
        value = std::move(read);
        return true;
    }
    bool boolean(const char* name, std::optional<bool>& value) {
        const json* field = find(name, false);
        if (field == nullptr) return true;
        if (!field->is_boolean()) return wrong(name, "true or false");
        value = field->get<bool>();
        return true;
    }
    bool count(const char* name, bool needed, std::optional<int64_t>& value, int64_t least = 0) {
        const json* field = find(name, needed);
        if (field == nullptr) return !needed;
        int64_t read = 0;
        // The value is assigned only after the check, so a field that is turned down leaves it
        // unchanged.
        if (const char* kind = whole_value(*field, least, read)) return wrong(name, kind);
        value = read;
        return true;
    }
    bool count(const char* name, int64_t& value, int64_t least = 0) {
        std::optional<int64_t> read;
        if (!count(name, true, read, least)) return false;
        // The dereference is sound: with needed set to true, the call above succeeds only after it
        // has filled read.
        value = *read;
        return true;
    }
    bool rate(const char* name, std::optional<double>& value) {
        const json* field = find(name, false);
        if (field == nullptr) return true;
        // The kind is tested before the value is fetched, since get<double> throws on a text or an
        // object.
        if (!field->is_number() || !std::isfinite(field->get<double>()) || field->get<double>() < 0)
            return wrong(name, "a number of 0 or more");
        value = field->get<double>();
        return true;
    }
    bool object_field(const char* name, bool needed, const json*& value) {
        value = find(name, needed);
        if (value == nullptr) return !needed;
        if (!value->is_object()) return wrong(name, "an object");
        return true;
    }
    bool array_field(const char* name, const json*& value) {
        value = find(name, true);
        if (value == nullptr) return false;
        if (!value->is_array()) return wrong(name, "a list");
        return true;
    }
    // 32 hexadecimal digits, kept in lower case so that one id is one text.
    bool id(const char* name, bool needed, std::string& value) {
        if (find(name, needed) == nullptr) return !needed;
        std::string read;
        // The field is known to be there by now, so needed is passed as true whatever the caller
        // asked for.
        if (!text(name, true, read)) return false;
        if (read.size() != 32) return wrong(name, "32 hexadecimal digits");
        for (char& c : read) {
            // Lowered before the test, so that only one range of letters has to be checked: "AB"
            // is kept as "ab".
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return wrong(name, "32 hexadecimal digits");
        }
        value = std::move(read);
        return true;
    }
    std::string path(const std::string& name) const {
        // Joins the prefix and the name with a point: "load.window" and "latency_ns" give
        // "load.window.latency_ns". With an empty prefix the name stands alone.
        return path_.empty() ? name : path_ + "." + name;
    }
    // Returns false without exception, so that a reader can leave the message and fail in a single
    // return statement.
    bool wrong(const char* name, const char* kind) {
        problem_ = "the field \"" + path(name) + "\" is not " + kind;
        return false;
    }

  private:
    bool missing(const char* name) {
        problem_ = "the field \"" + path(name) + "\" is missing";
        return false;
    }

    const json& object_;
    std::string path_;
    std::string& problem_;
};

bool fleet_fields(const json& object, FleetPhase& fleet, std::string& problem) {
    Fields fields(object, "fleet", problem);
    fleet.other = other_fields(object, {"run", "phase", "load_stations", "plan"});
    // The chain stops at the first failure, so the message names the first bad field in this order
    // and is not overwritten by a later one.
    return fields.id("run", true, fleet.run) && fields.count("phase", fleet.phase) &&
           fields.count("load_stations", fleet.load_stations) &&
           fields.text("plan", false, fleet.plan);
}

bool origin_fields(const json& object, RecordOrigin& origin, std::string& problem) {
    Fields fields(object, "", problem);
    std::optional<int64_t> station;
    const json* fleet = nullptr;
    std::string time;
    if (!fields.text("time", true, time) || !fields.text("host", true, origin.host) ||
        !fields.id("id", false, origin.id) || !fields.count("station", false, station) ||
        !fields.text("version", false, origin.version) ||
        !fields.object_field("fleet", false, fleet))
        return false;
    // The text is parsed only after the other plain fields are read, so a wrong kind in one of
    // those is reported before a badly formed time.
    const auto start = parse_utc_time(time);
    if (!start) {
        problem = "the field \"time\" is no time of the form 2026-12-24T12:40:28Z";
        return false;
    }
    origin.start = *start;
    // count has already turned down negative numbers, so only the upper end is left to check.
    if (station && *station > highest_station)
        return fields.wrong("station", "a process number of 0 to 15203");
    origin.station = station;
    if (fleet != nullptr) {
        // The phase has to exist before it is filled, as fleet_fields writes straight into it. On
        // failure the whole origin is given up by the caller.
        origin.fleet.emplace();
        if (!fleet_fields(*fleet, *origin.fleet, problem)) return false;
    }
    return true;
}

int test_index(const std::string& name) {
    for (int t = 0; t < timed_test_count; ++t)
        if (name == timed_test_record_names[t]) return t;
    return -1;
}

bool latency_fields(const json& object, const std::string& path, std::optional<Latency>& latency,
                    std::string& problem) {
    // Two readers are used: the outer one finds the object under its parent's path, the inner one
    // names the fields within it, as in "load.latency_ns.p50".
    Fields outer(object, path, problem);
    const json* inner = nullptr;
    if (!outer.object_field("latency_ns", false, inner)) return false;
    if (inner == nullptr) return true;
    Fields fields(*inner, outer.path("latency_ns"), problem);
    // Filled apart and moved over at the end, so the caller's latency stays empty unless all five
    // figures were read.
    Latency value;
    if (!fields.count("p50", value.p50) || !fields.count("p90", value.p90) ||
        !fields.count("p99", value.p99) || !fields.count("p999", value.p999) ||
        !fields.count("max", value.max))
        return false;
    value.other = other_fields(*inner, {"p50", "p90", "p99", "p999", "max"});
    latency = std::move(value);
    return true;
}

bool test_fields(const json& object, const std::string& path, int& test, int64_t& record_size,
                 PreciseFigures& figures, std::string& problem) {
    Fields fields(object, path, problem);
    std::string name;
    if (!fields.text("test", true, name)) return false;
    test = test_index(name);
    if (test < 0) {
        problem = "the field \"" + fields.path("test") + "\" names no timed test";
        return false;
    }
    const json* seconds = fields.find("seconds", true);
    if (seconds == nullptr) return false;
    // Unlike a rate, seconds may be negative here; only values that are not finite or are beyond
    // 1e15 in size are turned down.
    if (!seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
        std::fabs(seconds->get<double>()) > 1e15)
        return fields.wrong("seconds", "a number");
    figures.seconds = seconds->get<double>();
    if (!fields.count("record_size", record_size, 1) || !fields.count("ns", figures.ns) ||
        !fields.count("bytes", figures.bytes) || !fields.rate("mb_per_s", figures.mb_per_s) ||
        !fields.rate("ops_per_s", figures.ops_per_s) ||
        !latency_fields(object, path, figures.latency, problem))
        return false;
    figures.other = other_fields(object, {"test", "record_size", "seconds", "ns", "bytes",
                                          "mb_per_s", "ops_per_s", "latency_ns"});
    // Set last, once every field has passed. timed_fields goes by this flag to see which places of
    // a column are filled.
    figures.present = true;
    return true;
}

bool timed_fields(const json& object, PreciseTimed& timed, std::string& problem) {
    Fields fields(object, "timed", problem);
    std::optional<bool> terminated;
    const json* tests = nullptr;
    if (!fields.text("load_type", true, timed.load_type) ||
        !fields.count("file_size", timed.file_size) || !fields.boolean("terminated", terminated) ||
        !fields.array_field("tests", tests))
        return false;
    // A record that does not say whether it was terminated counts as a complete run, and so has to
    // pass the check for missing tests below.
    timed.terminated = terminated.value_or(false);
    timed.other = other_fields(object, {"load_type", "file_size", "terminated", "tests"});
    for (size_t e = 0; e < tests->size(); ++e) {
        const json& entry = (*tests)[e];
        const std::string path = fields.path("tests[" + std::to_string(e) + "]");
        if (!entry.is_object()) {
            problem = "the field \"" + path + "\" is not an object";
            return false;
        }
        int test = -1;
        int64_t record_size = 0;
        PreciseFigures figures;
        if (!test_fields(entry, path, test, record_size, figures, problem)) return false;
        // Tests at 512, 512, 1024 with different names give two columns, the third test opening
        // the second. If the same test comes twice at 512, its place is already taken and a second
        // column of 512 begins. The order matters: the empty test keeps back() from being called
        // on empty lists.
        if (timed.record_sizes.empty() || timed.record_sizes.back() != record_size ||
            timed.figures[test].back().present) {
            timed.record_sizes.push_back(record_size);
            // Each row grows together with record_sizes, so that figures[t][c] exists for each
            // test and column. Places without a test keep present at its default.
            for (auto& row : timed.figures) row.emplace_back();
        }
        timed.figures[test].back() = std::move(figures);
    }
    // A terminated run may lack tests in any column, or have none at all, so the checks for
    // completeness apply only to the others.
    if (timed.terminated) return true;
    if (timed.record_sizes.empty()) {
        problem = "the field \"timed.tests\" is empty";
        return false;
    }
    // Goes column by column, so the message names the first gap at the earliest record size, even
    // when a later size lacks a test that stands earlier in the order.
    for (size_t c = 0; c < timed.record_sizes.size(); ++c)
        for (int t = 0; t < timed_test_count; ++t)
            if (!timed.figures[t][c].present) {
                problem = "the field \"timed.tests\" has no " +
                          std::string(timed_test_record_names[t]) + " at record size " +
                          std::to_string(timed.record_sizes[c]) +
                          ", yet the run was not terminated";
                return false;
            }
    return true;
}

bool samples_fields(const json& object, LoadRecord& load, std::string& problem) {
    Fields outer(object, "load", problem);
    const json* samples = nullptr;
    if (!outer.object_field("samples", false, samples)) return false;
    // Without samples the record is still good; interval_s and counts keep their defaults.
    if (samples == nullptr) return true;
    Fields fields(*samples, "load.samples", problem);
    const json* counts = nullptr;
    // An interval of at least 1 is asked for because rate_curve divides by lengths made from it
    // and takes 0 or less to mean that there is no curve.
    if (!fields.count("interval_s", load.interval_s, 1) || !fields.array_field("counts", counts))
        return false;
    load.counts.reserve(counts->size());
    for (size_t i = 0; i < counts->size(); ++i) {
        int64_t value = 0;
        // whole_value is called directly since the entries of a list have no name for Fields to
        // look up; the message is put together here with the index, as in
        // "load.samples.counts[3]".
        if (const char* kind = whole_value((*counts)[i], 0, value)) {
            problem = "the field \"load.samples.counts[" + std::to_string(i) + "]\" is not " + kind;
            return false;
        }
        load.counts.push_back(value);
    }
    return true;
}

bool window_fields(const json& object, LoadRecord& load, std::string& problem) {
    Fields outer(object, "load", problem);
    const json* window = nullptr;
    if (!outer.object_field("window", false, window)) return false;
    if (window == nullptr) return true;
    Fields fields(*window, "load.window", problem);
    // Read into a local value, so that load.window is set only when the whole window is good.
    LoadWindow value;
    if (!fields.count("ns", value.ns) || !fields.count("count", value.count) ||
        !fields.rate("per_s", value.per_s) ||
        !latency_fields(*window, "load.window", value.latency, problem))
        return false;
    load.window = std::move(value);
    return true;
}

bool load_fields(const json& object, LoadRecord& load, std::string& problem) {
    Fields fields(object, "load", problem);
    int64_t number = 0;
    // The number goes into an int64_t first. It is brought down to an int only after the test for
    // 3 at the end, so a huge number cannot be cut to one that looks valid.
    if (!fields.count("load", number, 1) || !fields.count("run", false, load.run, 1) ||
        !fields.count("ns", load.ns) || !fields.count("count", load.count) ||
        !fields.rate("per_s", load.per_s) ||
        !fields.count("read_errors", false, load.read_errors) ||
        !fields.count("write_errors", false, load.write_errors) ||
        !latency_fields(object, "load", load.latency, problem) ||
        !samples_fields(object, load, problem) || !fields.count("reads", false, load.reads) ||
        !fields.count("updates", false, load.updates) ||
        !fields.count("index_updates", false, load.index_updates) ||
        !fields.count("lock_refusals", false, load.lock_refusals) ||
        !fields.count("lock_wait_ns", false, load.lock_wait_ns) ||
        !fields.text("lock_warning", load.lock_warning) || !window_fields(object, load, problem))
        return false;
    if (number > 3) return fields.wrong("load", "1, 2 or 3");
    load.load = static_cast<int>(number);
    return true;
}

bool build_fields(const json& object, BuildRun& build, std::string& problem) {
    Fields fields(object, "build", problem);
    // No field is needed here: an empty build object is a good record, and what is absent stays
    // unset.
    return fields.count("levels", false, build.levels) &&
           fields.count("nodes", false, build.nodes) &&
           fields.count("records", false, build.records) &&
           fields.count("bytes", false, build.bytes) && fields.count("ns", false, build.ns) &&
           fields.rate("mb_per_s", build.mb_per_s) && fields.boolean("completed", build.completed);
}

// The setup value of one item, when the record carries it as a text.
bool setup_text(const json& object, const char* key, std::string& value, std::string& problem) {
    Fields fields(object, "", problem);
    const json* setup = nullptr;
    if (!fields.object_field("setup", false, setup)) return false;
    if (setup == nullptr) return true;
    // An item that is absent or null leaves the value as it was, but one of another kind fails the
    // record. The message names it by its key, as in "setup.1".
    return Fields(*setup, "setup", problem).text(key, false, value);
}

int digits(std::string_view text, size_t at, size_t count) {
    // Too short a text gives -1 just like a character that is no digit, so callers can test one
    // value for both. A sign is no digit either, so "-1" is turned down.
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
    // The order protects the single characters looked at: the seconds are read from places 17 and
    // 18, so once second is not negative the text has at least 19 characters and places 4 to 16
    // exist.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // Place 19 is the first after the seconds. A fraction is read over and dropped, so 28.9
    // seconds count as 28, but a point without a digit after it is turned down.
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return std::nullopt;
    }
    int offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        // text[at + 3] is looked at last: valid minutes prove that the text reaches beyond it.
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || text[at + 3] != ':')
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, hence taken away at the end: +05:30
        // gives 19800 seconds, and 12:40:28 becomes 07:10:28 in UTC.
        offset = (hours * 60 + minutes) * 60 * (text[at] == '+' ? 1 : -1);
        at += 6;
    } else {
        return std::nullopt;  // a time without its zone says nothing certain
    }
    // Anything left after the zone makes the whole text invalid.
    if (at != text.size()) return std::nullopt;
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's own time zone. It
    // also writes the normalized date back into them, which the next check relies on.
    const time_t seconds = timegm(&fields);
    // timegm carries 31 February into March: such a date is no date.
    if (fields.tm_mday != day) return std::nullopt;
    return static_cast<int64_t>(seconds) - offset;
}

std::string utc_time_text(int64_t seconds) {
    const time_t value = static_cast<time_t>(seconds);
    std::tm fields{};
    // gmtime_r fails when the year does not fit its field; the bare number of seconds is then
    // given instead of a date.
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
    Fields fields(object, "", problem);
    std::string type;
    if (!fields.text("type", true, type)) return std::nullopt;
    PreciseRecord record;
    RecordOrigin origin;
    origin.line = line_number;
    const json* own = nullptr;
    // Checked before any other field, so a record of an unknown kind is reported as such and not
    // for lacking a host or time. Past this point the type is also the name of the object to read.
    if (type != "timed" && type != "load" && type != "build") {
        // Keeps the message short when a damaged line holds a very long text here.
        if (type.size() > 40) type = type.substr(0, 40) + "...";
        problem = "a record of the unknown type \"" + type + "\"";
        return std::nullopt;
    }
    if (!origin_fields(object, origin, problem) || !fields.object_field(type.c_str(), true, own))
        return std::nullopt;
    // Only the record's own type is among the known names, so a "load" object within a timed
    // record is kept in other.
    origin.other = other_fields(
        object, {"type", "id", "time", "host", "station", "version", "setup", "fleet", type});
    bool read = false;
    if (type == "timed") {
        record.kind = PreciseRecord::Kind::timed;
        // The origin is complete by now, its other fields included, and is not used again after
        // the move.
        record.timed.origin = std::move(origin);
        read = timed_fields(*own, record.timed, problem) &&
               setup_text(object, "1", record.timed.lan_name, problem) &&
               setup_text(object, "0", record.timed.evaluator, problem) &&
               setup_text(object, "2", record.timed.comment, problem);
        // setup_text has passed by the time this counts, so setup is absent, null or an object;
        // the last test leaves a null out.
        const auto setup = object.find("setup");
        if (read && setup != object.end() && setup->is_object()) record.timed.setup = *setup;
    } else if (type == "load") {
        record.kind = PreciseRecord::Kind::load;
        record.load.origin = std::move(origin);
        read = load_fields(*own, record.load, problem);
    } else {
        record.kind = PreciseRecord::Kind::build;
        record.build.origin = std::move(origin);
        read = build_fields(*own, record.build, problem);
    }
    // A record filled only in part is dropped here; the reader that failed has already left its
    // message in problem.
    if (!read) return std::nullopt;
    return record;
}
