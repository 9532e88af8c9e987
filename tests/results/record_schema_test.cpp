// Every kind of precise record, made by the program's own actions, against
// the record schema: each is valid, and a field the schema does not know,
// one missing, or one out of its kind or range anywhere in a record is
// refused. The schema is what scripts rely on, so it must close every
// object and the program must write nothing it does not describe.
#include "results/record_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "loads/loads_test_support.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/text.h"
#include "results/record_json.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::json;

constexpr const char* fleet_run = "0123456789abcdef0123456789abcdef";

std::vector<json> records_in(const std::string& name) {
    std::vector<json> records;
    std::istringstream lines(read_file(name));
    std::string line;
    while (std::getline(lines, line)) records.push_back(json::parse(line));
    return records;
}

void write_records(const std::string& name, const std::vector<json>& records) {
    std::string text;
    for (const json& record : records) text += record.dump() + "\n";
    write_file(name, text);
}

// Records damaged on purpose, each with what was done to it, for a failure
// to name.
struct Damaged {
    std::vector<json> records;
    std::vector<std::string> changes;
    void add(json record, std::string change) {
        records.push_back(std::move(record));
        changes.push_back(std::move(change));
    }
};

// The validator's account, with the change of every line it names.
std::string explained(const SchemaVerdict& verdict, const Damaged& damaged) {
    std::string text;
    std::istringstream lines(verdict.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        const size_t number =
            colon == std::string::npos ? 0 : std::strtoul(line.c_str() + colon + 1, nullptr, 10);
        text += number >= 1 && number <= damaged.changes.size() ? damaged.changes[number - 1] + ": "
                                                                : std::string();
        text += line.substr(0, 200) + "\n";
    }
    return text;
}

class RecordSchema : public StationTest {
  protected:
    void SetUp() override {
        const std::string missing = record_validator_missing();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }

    void timed_run(int32_t file_size, const char* template_text) {
        screen->push_keys("two loads\r");
        screen->on_empty = [](MemoryConsole&) { return int{' '}; };
        timed_test(file_size, template_text);
        screen->on_empty = nullptr;
    }

    // Every kind of record the program writes, by its actions, into
    // VEXBENCH.JSONL.
    void make_every_kind_of_record() {
        use_record_sizes({512, 4096});
        timed_run(65536, "TMPXXXXX");
        // A transfer that fails ends the run after what was timed; a work
        // file that cannot be made ends it before anything was.
        inject_faults(FaultPlan{op_read, 3, false, EIO});
        timed_run(8192, "TMPXXXXX");
        clear_faults();
        timed_run(8192, "NODIR/TMPXXXXX");

        script_runs(*screen, {{25, 'Y'}, {12, 'N'}});
        inject_faults(FaultPlan{op_write, 3, false, EIO});
        network_speed_load();
        clear_faults();
        script_runs(*screen, {{40, 'N'}});
        disk_access_load(102400);
        screen->push_key(' ');
        build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2);
        script_runs(*screen, {{60, 'Y'}, {5, 'N'}});
        data_base_load("VEXBENCH.IDX", "VEXBENCH.DAT");
        screen->push_key(' ');
        build_data_base("VEXBENCH.IDX", "NODIR/VEXBENCH.DAT", 3);

        // As vexbench-run fleet marks its stations' records: the build
        // before the phases, then a load of a phase.
        set_record_extras({{"fleet", {{"run", fleet_run}, {"phase", 0}, {"load_stations", 0}}}});
        screen->push_key(' ');
        build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2);
        set_record_extras({{"fleet",
                            {{"run", fleet_run},
                             {"phase", 1},
                             {"load_stations", 1},
                             {"plan", "1 station on load 1"}}}});
        script_runs(*screen, {{10, 'N'}});
        network_speed_load();
        set_record_extras(nullptr);
    }

    // One record of each kind, as the actions above made them.
    std::vector<json> one_of_each_kind() {
        const std::vector<json> records = records_in("VEXBENCH.JSONL");
        std::vector<json> picked;
        const auto pick = [&](const std::function<bool(const json&)>& kind) {
            for (const json& record : records) {
                if (kind(record)) {
                    picked.push_back(record);
                    return;
                }
            }
            ADD_FAILURE() << "no record of a kind: " << picked.size();
        };
        const auto timed = [](bool terminated, bool any_test) {
            return [=](const json& r) {
                return r["type"] == "timed" && r["timed"]["terminated"] == terminated &&
                       r["timed"]["tests"].empty() != any_test;
            };
        };
        const auto load = [](int number, bool fleet) {
            return [=](const json& r) {
                return r["type"] == "load" && r["load"]["load"] == number &&
                       r.contains("fleet") == fleet;
            };
        };
        const auto build = [](bool completed, bool fleet) {
            return [=](const json& r) {
                return r["type"] == "build" && r["build"]["completed"] == completed &&
                       r.contains("fleet") == fleet;
            };
        };
        pick(timed(false, true));
        pick(timed(true, true));
        pick(timed(true, false));
        pick(load(1, false));
        pick(load(2, false));
        pick(load(3, false));
        pick(build(true, false));
        pick(build(false, false));
        pick(build(true, true));
        pick(load(1, true));
        return picked;
    }
};

TEST_F(RecordSchema, EveryKindOfRecordTheProgramWritesIsValid) {
    make_every_kind_of_record();
    const std::vector<json> records = records_in("VEXBENCH.JSONL");
    // 3 TIMED Tests, 2 + 1 + 2 runs of the loads and one more in the fleet,
    // 3 builds.
    ASSERT_EQ(records.size(), 12u);
    ASSERT_EQ(one_of_each_kind().size(), 10u);
    const SchemaVerdict verdict = validate_record_file("VEXBENCH.JSONL");
    EXPECT_EQ(verdict.status, 0) << verdict.output;

    // What the records say beside their figures agrees with the work.
    for (const json& record : records) {
        SCOPED_TRACE(record.dump().substr(0, 300));
        EXPECT_LE(record["start_time"].get<std::string>(), record["end_time"].get<std::string>());
        // The sizes the action took: the TIMED Test was given its own.
        EXPECT_EQ(record["settings"]["record_sizes"],
                  record["type"] == "timed" ? json({512, 4096}) : json({512, 4096, 16384}));
        if (record["type"] == "timed") {
            EXPECT_EQ(record["mount"].is_null(), record["timed"]["tests"].empty())
                << "only the run whose directory does not exist has no mount";
        }
        if (record["type"] != "load") continue;
        const json& load = record["load"];
        const int64_t count = load["count"];
        const json& latency = load["latency_ns"];
        EXPECT_LE(latency["min"], latency["p50"]);
        EXPECT_LE(latency["min"].get<double>(), latency["mean"].get<double>());
        EXPECT_LE(latency["mean"].get<double>(), latency["max"].get<double>());
        if (load["load"] == 1) {
            EXPECT_EQ(load["bytes"], 2 * count - load["read_errors"].get<int64_t>() -
                                         load["write_errors"].get<int64_t>());
            EXPECT_EQ(load["file_size"], 1);
        }
        if (load["load"] == 2) {
            EXPECT_EQ(load["bytes"], (count - load["read_errors"].get<int64_t>()) * 1025);
            EXPECT_EQ(load["file_size"], 102400);
        }
    }
    // The runs of the network load: the first lost a write to the fault.
    EXPECT_EQ(records[3]["load"]["write_errors"], 1);
    EXPECT_EQ(records[3]["load"]["bytes"], 2 * 25 - 1);
}

// Every object of the record, each member of it taken away or an unknown
// one added: the schema describes every field, requires every one but the
// fleet's (and its plan, which the build's has not), and takes no other.
TEST_F(RecordSchema, AFieldUnknownOrMissingAnywhereIsRefused) {
    make_every_kind_of_record();
    Damaged damaged;
    for (const json& record : one_of_each_kind()) {
        const std::string kind =
            record["type"].get<std::string>() + " " + record["id"].get<std::string>();
        const json flat = record.flatten();
        std::vector<json::json_pointer> objects{json::json_pointer()};
        for (const auto& [path, value] : flat.items()) {
            json::json_pointer pointer(path);
            while (!pointer.empty()) {
                pointer = pointer.parent_pointer();
                if (record.at(pointer).is_object()) objects.push_back(pointer);
            }
        }
        std::sort(objects.begin(), objects.end(),
                  [](const auto& a, const auto& b) { return a.to_string() < b.to_string(); });
        objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
        for (const json::json_pointer& object : objects) {
            json added = record;
            added.at(object)["unknown_field"] = 1;
            damaged.add(added, kind + ": " + object.to_string() + "/unknown_field added");
            for (const auto& [name, value] : record.at(object).items()) {
                const std::string path = (object / name).to_string();
                if (path == "/fleet" || path == "/fleet/plan") continue;
                json removed = record;
                removed.at(object).erase(name);
                damaged.add(removed, kind + ": " + path + " removed");
            }
        }
    }
    ASSERT_GT(damaged.records.size(), 500u);
    write_records("DAMAGED.JSONL", damaged.records);
    const SchemaVerdict verdict = validate_record_file("DAMAGED.JSONL", true);
    EXPECT_EQ(verdict.status, 0) << explained(verdict, damaged);
}

TEST_F(RecordSchema, FieldsOfAnotherKindOrOutOfRangeAreRefused) {
    make_every_kind_of_record();
    const std::vector<json> kinds = one_of_each_kind();
    const json& timed = kinds[0];
    const json& load_1 = kinds[3];
    const json& load_3 = kinds[5];
    const json& build = kinds[6];
    const json& fleet_load = kinds[9];
    const struct {
        const json& record;
        const char* pointer;
        json value;
        bool valid;
    } cases[] = {
        {load_1, "/load/reads", 0, false},
        {load_1, "/load/lock_warning", nullptr, false},
        {load_3, "/load/bytes", 100, false},
        {load_3, "/load/file_size", 100, false},
        {kinds[4], "/load/write_errors", 0, false},
        {load_1, "/timed", timed["timed"], false},
        {timed, "/build", build["build"], false},
        {load_1, "/load/load", 4, false},
        {timed, "/timed/tests/0/test", "append twice", false},
        {timed, "/timed/tests/0/record_size", 16385, false},
        {timed, "/timed/tests/0/latency_ns/mean", -1.0, false},
        {load_1, "/load/latency_ns/min", 1.5, false},
        {build, "/settings/depth", 9, false},
        {build, "/settings/record_sizes", json::array(), false},
        {build, "/settings/beep", "yes", false},
        {build, "/station", 20000, false},
        {build, "/start_time", "2026-12-24T11:49:03Z", false},
        {build, "/time", "2026-12-24T11:49:03.123456Z", false},
        {build, "/machine_id", "XYZ", false},
        {build, "/machine", "", false},
        {build, "/pid", 0, false},
        {build, "/cache", "cold", false},
        {build, "/type", "fleet", false},
        {build, "/cpu_ns/user", -1, false},
        {build, "/mount/type", nullptr, false},
        {fleet_load, "/fleet/run", "ab", false},
        // What the program may write besides what these runs wrote.
        {build, "/mount", nullptr, true},
        {build, "/machine_id", nullptr, true},
        {build, "/build/lock_warning", "Warning: byte-range locks on fuse.sshfs do not reach ...",
         true},
        {load_3, "/load/lock_warning", "Warning: ...", true},
        {timed, "/timed/tests", json::array(), true},
        {timed, "/settings/disk_file_size", 0, true},
    };
    Damaged refused, accepted;
    for (const auto& c : cases) {
        json changed = c.record;
        changed[json::json_pointer(c.pointer)] = c.value;
        (c.valid ? accepted : refused)
            .add(changed,
                 c.record["type"].get<std::string>() + ": " + c.pointer + " = " + c.value.dump());
    }
    write_records("REFUSED.JSONL", refused.records);
    write_records("ACCEPTED.JSONL", accepted.records);
    const SchemaVerdict refusals = validate_record_file("REFUSED.JSONL", true);
    EXPECT_EQ(refusals.status, 0) << explained(refusals, refused);
    const SchemaVerdict acceptances = validate_record_file("ACCEPTED.JSONL");
    EXPECT_EQ(acceptances.status, 0) << explained(acceptances, accepted);
}

TEST_F(RecordSchema, TheValidatorSaysWhereARecordFailsAndCannotBeFooledByABrokenFile) {
    write_file("BAD.JSONL", "{\"type\": \"load\"}\nnot json\n");
    const SchemaVerdict verdict = validate_record_file("BAD.JSONL");
    EXPECT_EQ(verdict.status, 1);
    EXPECT_NE(verdict.output.find("BAD.JSONL:1: (record): "), std::string::npos) << verdict.output;
    EXPECT_NE(verdict.output.find("BAD.JSONL:2: not JSON"), std::string::npos) << verdict.output;
    EXPECT_EQ(validate_record_file("MISSING.JSONL").status, 2);
    write_file("SCHEMA.JSON", "{\"type\": 12}");
    EXPECT_EQ(run_record_validator("SCHEMA.JSON BAD.JSONL").status, 2);
}

}  // namespace
