// The fault sweep: every file operation of an action fails in turn, the 1st,
// the 2nd, the 3rd ... call, once and from then on, with each error a file
// server gives, until a run of the action hits no fault. Every run must end
// with the action's own message or a clean return, leave no file open, no
// lock held and no stray file, and leave the shared files (setup, results,
// data base) only as the action may leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "helpers/check/data_base_check.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/faults.h"
#include "platform/temp_name.h"
#include "reliability/reliability_support.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"
#include "timed/result_files.h"
#include "timed/timed_action.h"

namespace {

using namespace reliability;

struct ServerError {
    int code;
    const char* name;
};
constexpr ServerError server_errors[] = {
    {EIO, "EIO"},           {ENOSPC, "ENOSPC"}, {EACCES, "EACCES"},
    {ENOTCONN, "ENOTCONN"}, {EBADFD, "EBADFD"},
};

constexpr const char* work_file = "TMP03114";  // the template TMPXXXXX with process number 3114
constexpr const char* index_file = "VEXBENCH.IDX";
constexpr const char* data_file = "VEXBENCH.DAT";
constexpr const char* text_results = "VEXBENCH.TXT";
constexpr const char* csv_results = "VEXBENCH.CSV";
constexpr const char* precise_results = "VEXBENCH.JSONL";
constexpr const char* setup_file = "VEXBENCH.ARG";

// What one run left behind, for the action's own checks.
struct Outcome {
    int result;
    const StationConsole& console;
    unsigned failed;  // the kinds of the calls that were failed
    long failures;
    bool failed_any(unsigned kinds) const { return (failed & kinds) != 0; }
};

class Findings {
  public:
    void expect(bool ok, const std::string& what) {
        if (!ok) list.push_back(what);
    }
    std::vector<std::string> list;
    std::string screen;   // at the last key, when something was found
    std::string outcome;  // how the run ended, for the sweep's tally
};

struct SweepAction {
    const char* name;
    std::function<void()> prepare;  // files and program state, in an empty directory
    std::function<void(StationConsole&)> script;
    std::function<int()> run;
    std::function<void(const Outcome&, Findings&)> check;
    std::vector<std::string> shared_files;  // files that may be there after a run
};

std::string kind_names(unsigned kinds) {
    static const char* const names[] = {"open",   "seek",      "read",      "write",
                                        "close",  "duplicate", "delete",    "lock",
                                        "unlock", "text open", "text read", "text write"};
    std::string text;
    for (unsigned i = 0; i < 12; ++i) {
        if ((kinds & (1u << i)) != 0) text += std::string(text.empty() ? "" : ", ") + names[i];
    }
    return text;
}

std::string contents_or_absent(const std::string& name) {
    return exists(name) ? read_file(name) : std::string("<absent>");
}

// Each block of the file as built, or never written: zeros, or missing at
// the end of the file; the first block may also be `first_write`, what the
// build wrote there before its last write to it failed. What a build whose
// writes failed may leave.
bool built_but_for_lost_writes(const std::string& now, const std::string& built, size_t block,
                               const std::string& first_write = "") {
    if (now.size() > built.size() || now.size() % block != 0) return false;
    const std::string zeros(block, '\0');
    for (size_t at = 0; at < now.size(); at += block) {
        const std::string piece = now.substr(at, block);
        if (piece != built.substr(at, block) && piece != zeros &&
            !(at == 0 && piece == first_write)) {
            return false;
        }
    }
    return true;
}

// Whatever failed, the precise result file holds whole records only, one
// JSON object a line.
void check_whole_records(Findings& f) {
    std::istringstream lines(exists(precise_results) ? read_file(precise_results) : "");
    std::string line;
    while (std::getline(lines, line)) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        f.expect(record.is_object() && record.contains("type"),
                 "a torn line in the precise result file: " + line.substr(0, 60));
    }
}

// The precise result file holds whole records only, one per line (none when
// it could not be written at all); the TIMED Test's says whether it was
// terminated.
void check_precise_records(Findings& f, bool terminated) {
    std::istringstream lines(exists(precise_results) ? read_file(precise_results) : "");
    std::string line;
    int records = 0;
    while (std::getline(lines, line)) {
        ++records;
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        f.expect(!record.is_discarded(), "a torn line in the precise result file");
        if (record.is_discarded()) continue;
        f.expect(record.value("type", "") == "timed", "a record of another kind");
        f.expect(record["timed"].value("terminated", !terminated) == terminated,
                 terminated ? "a terminated run's record says it was not"
                            : "a complete run's record says it was terminated");
    }
    f.expect(records <= 1, "more than one record of one run");
}

// A work file left in the shared directory is named on the screen (row 22,
// from the action's column), and only a work file that is left is.
void check_work_file_left(const Outcome& o, Findings& f, int column) {
    const bool said =
        o.console.showed(22, column, std::string("Cannot delete work file: ") + work_file);
    const bool left = exists(work_file);
    f.expect(!left || said, "the work file stayed behind without a message");
    f.expect(!said || left, "Cannot delete work file, but the work file is gone");
    f.expect(!said || o.failed_any(op_delete), "Cannot delete work file without a failed delete");
}

// What a report's row of the saving screen (10 text, 12 CSV) and its result
// file may show after a run whose reports were saved: the report appended
// whole and the file's line; a file that did not open left alone and the
// row empty; or, when a write or the close failed, "Cannot write: " and the
// name, the file as it was, or with the report whole when only its commit or
// close failed. True when the report did not reach its file.
bool check_report(const Outcome& o, Findings& f, const Screen& last, int row, const char* label,
                  const char* name, const std::string& before, const std::string& report) {
    const std::string now = contents_or_absent(name);
    const std::string shown = last.from(row, 10);
    const std::string what = std::string(name) + ": ";
    if (shown == std::string("Cannot write: ") + name) {
        f.expect(o.failed_any(op_text_write | op_close),
                 what + "Cannot write without a failed write or close");
        f.expect(now == before || (o.failed_any(op_close) && now == before + report),
                 what + "neither as it was nor with one whole report appended");
        return true;
    }
    if (shown.empty()) {
        f.expect(o.failed_any(op_text_open), what + "a report skipped without a failed open");
        f.expect(now == before, what + "a skipped report changed the file");
    } else {
        f.expect(shown == std::string(label) + name,
                 what + "row " + std::to_string(row) + " reads \"" + shown + "\"");
        f.expect(now == before + report, what + "the report was not appended whole");
    }
    return false;
}

class FaultSweepTest : public StationTest {
  protected:
    FaultSweepTest() {
        set_clock(&clock);
        set_process_number(3114);
    }
    ~FaultSweepTest() override {
        set_clock(nullptr);
        set_console_device(&*screen);
    }

    // One run of the action in an emptied directory, under the plan (none:
    // a clean run). The findings of the action's checks and the common ones.
    Findings run_once(const SweepAction& action, const FaultPlan* plan, long& calls,
                      long& failures) {
        remove_directory_entries(".");
        reset_setup();
        clear_faults();
        action.prepare();
        const int descriptors = open_descriptor_count();
        StationConsole console;
        set_console_device(&console);
        action.script(console);
        // While the station waits for the operator it holds no lock: other
        // stations would wait on it for as long as the operator is away. A
        // beacon's lock is the exception while the work runs (the ESC of a
        // pass is read through the same keyboard): the others try it once
        // and never wait for it. At the question and the pauses there is no
        // beacon at all.
        std::vector<std::string> held_at_key, beacons_at_wait;
        console.at_key = [&held_at_key, &beacons_at_wait](StationConsole& c) {
            const Screen now = screen_of(c);
            const bool operator_asked = now.starts(20, 10, "Continue load? [Y/N]") ||
                                        now.starts(17, 10, "Press any key for main menu.") ||
                                        now.starts(16, 10, "Press any key to see main menu.");
            for (const std::string& name : directory_entries(".")) {
                const bool beacon = name.rfind(".vexbench-beacon_", 0) == 0;
                if (beacon && operator_asked &&
                    std::find(beacons_at_wait.begin(), beacons_at_wait.end(), name) ==
                        beacons_at_wait.end()) {
                    beacons_at_wait.push_back(name);
                }
                if (!beacon && !lock_free_uncounted(name) &&
                    std::find(held_at_key.begin(), held_at_key.end(), name) == held_at_key.end()) {
                    held_at_key.push_back(name);
                }
            }
        };
        int result;
        {
            Watchdog dog(60);
            if (plan != nullptr) inject_faults(*plan);
            result = action.run();
        }
        calls = counted_file_calls();
        failures = injected_failures();
        const unsigned failed = failed_kinds();
        clear_faults();
        set_console_device(&*screen);

        Findings findings;
        // Only a server that refuses every release from some call on may
        // leave a lock held until the files are closed.
        const bool releases_refused =
            plan != nullptr && plan->persistent && (failed & (op_seek | op_unlock)) != 0;
        for (const std::string& name : held_at_key) {
            findings.expect(releases_refused, "a lock on " + name + " is held during a key wait");
        }
        for (const std::string& name : beacons_at_wait) {
            findings.expect(false, "the beacon " + name + " stands while the operator is asked");
        }
        action.check(Outcome{result, console, failed, failures}, findings);
        unscripted_keys += console.unscripted;
        findings.expect(open_descriptor_count() == descriptors, "a file was left open");
        for (const std::string& name : directory_entries(".")) {
            // Every action may leave its precise records (the run begins in
            // an empty directory).
            bool allowed =
                (name == work_file && (failed & op_delete) != 0) || name == precise_results;
            for (const std::string& shared : action.shared_files)
                allowed = allowed || name == shared;
            findings.expect(allowed, "stray file " + name);
            findings.expect(lock_free(name), "a lock is still held on " + name);
        }
        check_whole_records(findings);
        if (!findings.list.empty()) {
            findings.screen =
                "failed kinds: " + kind_names(failed) + "\n" + console.last_key_screen().text();
        }
        return findings;
    }

    // The clean run, then every call failed in turn with every error, once
    // and from then on, until a run hits no fault.
    void sweep(const SweepAction& action) {
        ASSERT_TRUE(work.ready());
        long clean_calls = 0, failures = 0;
        set_current_case(std::string(action.name) + ", clean run");
        const Findings clean = run_once(action, nullptr, clean_calls, failures);
        for (const std::string& problem : clean.list)
            ADD_FAILURE() << action.name << ", clean run: " << problem;
        ASSERT_GT(clean_calls, 0);

        long runs = 1, longest = 0, reported = 0;
        unscripted_keys = 0;
        std::map<std::string, long> outcomes;
        for (const ServerError& error : server_errors) {
            for (const bool persistent : {false, true}) {
                for (long k = 1;; ++k) {
                    const std::string what = std::string(action.name) + ", " + error.name +
                                             (persistent ? " from call " : " at call ") +
                                             std::to_string(k);
                    set_current_case(what);
                    const FaultPlan plan{op_all, k, persistent, error.code};
                    long calls = 0;
                    const Findings findings = run_once(action, &plan, calls, failures);
                    ++runs;
                    ++outcomes[findings.outcome];
                    for (const std::string& problem : findings.list) {
                        if (++reported <= 12)
                            ADD_FAILURE()
                                << what << ": " << problem << "\nscreen at the last key:\n"
                                << findings.screen;
                    }
                    if (failures == 0) {
                        if (k - 1 > longest) longest = k - 1;
                        break;
                    }
                    if (k > 4 * clean_calls + 100) {
                        ADD_FAILURE() << what << ": the runs keep hitting faults";
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(reported, 0) << "problems in all";
        std::string tally;
        for (const auto& [outcome, count] : outcomes)
            tally += "\n             " + std::to_string(count) + " " + outcome;
        std::printf(
            "[  sweep   ] %s: %ld calls in a clean run, up to %ld failed in turn, %ld runs, "
            "%ld keys not scripted (answered N):%s\n",
            action.name, clean_calls, longest, runs, unscripted_keys, tally.c_str());
    }

    // Runs an action once without faults in an emptied directory.
    StationConsole& plain_run(const std::function<void(StationConsole&)>& script,
                              const std::function<void()>& run) {
        remove_directory_entries(".");
        plain_console = std::make_unique<StationConsole>();
        set_console_device(plain_console.get());
        script(*plain_console);
        run();
        set_console_device(&*screen);
        return *plain_console;
    }

    InstantClock clock;
    ScopedWorkDir work;
    long unscripted_keys = 0;
    std::unique_ptr<StationConsole> plain_console;
};

// The sweep's allowances rest on knowing which kinds of calls were failed.
TEST_F(FaultSweepTest, TheFailedKindsAreThoseOfTheFailedCalls) {
    write_file("f", "abc");
    const FileHandle file = open_file("f", open_read_write, Sharing::deny_none);
    char byte;
    inject_faults({op_all, 2, false, EIO});
    seek_to(file, 0);
    EXPECT_EQ(read_bytes(file, &byte, 1), -1);
    EXPECT_EQ(write_bytes(file, "x", 1), 1);
    EXPECT_EQ(failed_kinds(), static_cast<unsigned>(op_read));
    inject_faults({op_all, 2, true, EIO});
    seek_to(file, 0);
    read_bytes(file, &byte, 1);
    write_bytes(file, "x", 1);
    EXPECT_EQ(failed_kinds(), static_cast<unsigned>(op_read | op_write));
    clear_faults();
    EXPECT_EQ(failed_kinds(), 0u);
    close_file(file);
}

void use_timed_sizes() {
    use_record_sizes({16384, 8192});
}

constexpr int32_t timed_file_size = 65536;

TEST_F(FaultSweepTest, TimedTest) {
    // The reports one run appends; the runs of the sweep start from result
    // files that hold one such report each.
    const auto type_load = [](StationConsole& c) { c.push_keys("sweep\r"); };
    const auto run_timed = [] {
        use_timed_sizes();
        return static_cast<int>(timed_test(timed_file_size, setup_value('6')));
    };
    plain_run(type_load, run_timed);
    const std::string text_report = read_file(text_results);
    const std::string csv_report = read_file(csv_results);
    ASSERT_FALSE(text_report.empty());
    ASSERT_FALSE(csv_report.empty());

    const SweepAction action{
        "TIMED Test",
        [&] {
            write_file(text_results, text_report);
            write_file(csv_results, csv_report);
            std::remove(precise_results);
        },
        type_load,
        run_timed,
        [&](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            check_work_file_left(o, f, 10);
            if (last.from(8, 10) == "Saving results") {
                // All series ran: each report reached its file whole, was
                // skipped because its file did not open, or is reported
                // lost, and only a run with every report saved is complete.
                const bool text_lost = check_report(
                    o, f, last, 10, "Text result file: ", text_results, text_report, text_report);
                const bool csv_lost = check_report(
                    o, f, last, 12, "CSV  result file: ", csv_results, csv_report, csv_report);
                // The precise record says nothing on the screen unless it was
                // lost.
                const bool precise_lost =
                    last.from(13, 10) == std::string("Cannot write: ") + precise_results;
                f.expect(!precise_lost || o.failed_any(op_text_write | op_close),
                         "a precise record lost without a failed write or close");
                check_precise_records(f, false);
                const bool lost = text_lost || csv_lost || precise_lost;
                f.expect(o.result == (lost ? 1 : 0), "result " + std::to_string(o.result));
                f.expect(
                    last.from(15, 10) ==
                        (lost ? "Error occurred.  Press any key to return to main menu."
                              : "Timed test complete.  Press any key to return to main menu."),
                    lost ? "a lost report without the error message" : "no completion message");
                f.outcome = lost ? "Cannot write a report, Error occurred"
                            : contents_or_absent(text_results) == text_report + text_report &&
                                    contents_or_absent(csv_results) == csv_report + csv_report
                                ? "complete, both reports appended"
                                : "complete, a report skipped";
            } else {
                const std::string text = contents_or_absent(text_results);
                const std::string csv = contents_or_absent(csv_results);
                f.expect(o.result == 1, "result " + std::to_string(o.result));
                f.expect(
                    last.from(20, 10) == "Error occurred.  Press any key to return to main menu.",
                    "no error message");
                bool said_why =
                    last.from(12, 10) == std::string("Cannot open workfile: ") + work_file;
                f.outcome = said_why ? "Cannot open workfile" : "Test Terminated";
                for (int row = 14; row <= 18; ++row)
                    said_why = said_why || last.from(row, 40) == "*** Test Terminated ***";
                f.expect(said_why, "the failed series does not say why");
                f.expect(o.failed_any(op_open | op_seek | op_read | op_write),
                         "a series failed without a failed transfer");
                f.expect(text == text_report && csv == csv_report,
                         "a failed test changed a result file");
                check_precise_records(f, true);
            }
            f.expect(o.failures > 0 || o.result == 0, "a clean run failed");
        },
        {text_results, csv_results, precise_results},
    };
    sweep(action);
}

// A load run of ten steps, then ESC, then N at the question.
void ten_steps_then_stop(StationConsole& c) {
    c.push_key_after_polls(10, key::escape);
    c.push_key('N');
}

TEST_F(FaultSweepTest, NetworkSpeedLoad) {
    const SweepAction action{
        "network speed load",
        [] {},
        ten_steps_then_stop,
        [] {
            network_speed_load();
            return 0;
        },
        [](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            check_work_file_left(o, f, 15);
            if (o.console.showed(10, 15, std::string("Cannot open temporary file: ") + work_file)) {
                f.outcome = "Cannot open temporary file";
                f.expect(o.failed_any(op_open),
                         "the work file did not open although its open was not failed");
                f.expect(!o.console.showed(20, 15, "Continue load?"),
                         "the load ran without its work file");
                return;
            }
            f.expect(last.from(20, 15) == "Continue load? [Y/N]",
                     "no question at the end of the run");
            const std::string count = last.from(10, 15);
            f.outcome = count == "10 bytes" ? "ran, no errors" : "ran, errors counted";
            if (exists(work_file)) f.outcome += ", Cannot delete work file";
            f.expect(count == "10 bytes" || (o.failed_any(op_seek | op_read | op_write) &&
                                             count.rfind("10 bytes  Errors: ", 0) == 0),
                     "count line reads \"" + count + "\"");
        },
        {},
    };
    sweep(action);
}

TEST_F(FaultSweepTest, DiskAccessLoad) {
    const SweepAction action{
        "hard disk access load",
        [] {},
        ten_steps_then_stop,
        [] {
            disk_access_load(20 * 1024);
            return 0;
        },
        [](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            if (o.console.showed(10, 15, std::string("Cannot open temporary file: ") + work_file)) {
                f.outcome = "Cannot open temporary file";
                f.expect(o.failed_any(op_open),
                         "the work file did not open although its open was not failed");
                f.expect(!o.console.showed(20, 15, "Continue load?"),
                         "the load ran without its work file");
                return;
            }
            if (o.console.showed(10, 15, "Error occurred.")) {
                // The partly written file is deleted like the stop action's,
                // named on the screen when it stays.
                f.outcome = "Error occurred (work file not written)";
                f.expect(o.failed_any(op_write), "a write error without a failed write");
                check_work_file_left(o, f, 15);
                f.expect(o.console.showed(12, 15, "Press any key to continue."),
                         "no key wait after the write error");
                f.expect(!o.console.showed(20, 15, "Continue load?"),
                         "the load ran on a file it could not write");
                return;
            }
            check_work_file_left(o, f, 15);
            f.expect(last.from(20, 15) == "Continue load? [Y/N]",
                     "no question at the end of the run");
            const std::string count = last.from(10, 15);
            f.outcome = count == "10 records" ? "ran, no errors" : "ran, read errors counted";
            if (exists(work_file)) f.outcome += ", Cannot delete work file";
            f.expect(count == "10 records" ||
                         (o.failed_any(op_seek | op_read) && count.rfind("10 records   ", 0) == 0 &&
                          count.find(" read errors") != std::string::npos),
                     "count line reads \"" + count + "\"");
        },
        {},
    };
    sweep(action);
}

TEST_F(FaultSweepTest, SetupSave) {
    std::string old_file, new_file;
    for (int i = 0; i < setup_item_count; ++i)
        old_file += "old value " + std::to_string(i) + "\r\n";
    reset_setup();
    std::snprintf(setup_value('0'), setup_value_room, "%s", "Sweep evaluator");
    std::snprintf(setup_value('2'), setup_value_room, "%s", "comma, \"quote\"");
    for (const SetupItem& item : setup_table) new_file += std::string(item.value) + "\r\n";

    const SweepAction action{
        "setup save",
        [&] {
            write_file(setup_file, old_file);
            std::snprintf(setup_value('0'), setup_value_room, "%s", "Sweep evaluator");
            std::snprintf(setup_value('2'), setup_value_room, "%s", "comma, \"quote\"");
            setup_saved = 0;
        },
        [](StationConsole&) {},
        [] { return static_cast<int>(save_setup().result); },
        [&](const Outcome& o, Findings& f) {
            const std::string now = contents_or_absent(setup_file);
            if (o.result == 0) {
                f.outcome = "saved";
                f.expect(now == new_file, "saved, but the file does not hold the 12 new lines");
                f.expect(setup_saved == 1, "saved, but not marked as saved");
                f.expect(o.console.screens.empty(), "a key was awaited after a good save");
                return;
            }
            f.expect(o.result == 1, "result " + std::to_string(o.result));
            f.expect(setup_saved == 0, "not saved, but marked as saved");
            const bool cannot_open =
                o.console.showed(22, 10, std::string("Cannot open: ") + setup_file);
            const bool cannot_write =
                o.console.showed(22, 10, std::string("Cannot write: ") + setup_file);
            f.expect(cannot_open || cannot_write, "a failed save without its message");
            f.outcome = cannot_open ? "Cannot open" : "Cannot write";
            if (cannot_open) {
                f.expect(o.failed_any(op_text_open), "Cannot open without a failed open");
                f.expect(now == old_file, "a file that did not open was changed");
            }
            // The new file takes the old one's place only once it is whole.
            if (cannot_write) {
                f.expect(o.failed_any(op_text_write | op_close),
                         "Cannot write without a failed write");
                f.expect(now == old_file, "a save that failed changed the file");
            }
        },
        {setup_file},
    };
    sweep(action);
}

TEST_F(FaultSweepTest, ResultSaving) {
    TimedTestRow rows[2] = {{16384, {1, 2, 3, 4, 5}, 15, {}}, {8192, {0, 1, 0, 1, 2}, 4, {}}};
    // The results of both saves: 1 for a text report not written, 2 for a
    // CSV report.
    const auto save_both = [&rows] {
        const int text = save_text_results(rows, 2, timed_file_size, "sweep, \"load\"", 19.0);
        const int csv = save_csv_results(rows, 2, timed_file_size, "sweep, \"load\"", 19.0);
        return text + 2 * csv;
    };
    plain_run([](StationConsole&) {}, save_both);
    const std::string text_report = read_file(text_results);
    const std::string csv_report = read_file(csv_results);
    ASSERT_FALSE(text_report.empty());

    const SweepAction action{
        "result saving",
        [&] {
            write_file(text_results, text_report);
            write_file(csv_results, csv_report);
        },
        [](StationConsole&) {},
        save_both,
        [&](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            const bool text_lost = check_report(o, f, last, 10, "Text result file: ", text_results,
                                                text_report, text_report);
            const bool csv_lost = check_report(o, f, last, 12, "CSV  result file: ", csv_results,
                                               csv_report, csv_report);
            f.expect(o.result == (text_lost ? 1 : 0) + (csv_lost ? 2 : 0),
                     "result " + std::to_string(o.result) + " does not tell the lost reports");
            f.outcome = text_lost || csv_lost ? "Cannot write a report"
                        : contents_or_absent(text_results) != text_report &&
                                contents_or_absent(csv_results) != csv_report
                            ? "both reports appended"
                            : "a report skipped";
        },
        {text_results, csv_results},
    };
    sweep(action);
}

// The data base of two levels as the build makes it, and the screen of its
// summary.
struct BuiltDataBase {
    std::string index, data;
    std::string summary_index_row, summary_data_row;
};

TEST_F(FaultSweepTest, DataBaseBuild) {
    const auto build = [] { return static_cast<int>(build_data_base(index_file, data_file, 2)); };
    StationConsole& reference = plain_run([](StationConsole&) {}, build);
    BuiltDataBase built{read_file(index_file), read_file(data_file),
                        reference.last_key_screen().from(14, 10),
                        reference.last_key_screen().from(15, 10)};
    ASSERT_EQ(built.index.size(), 2560u);
    ASSERT_EQ(built.data.size(), 9620u);

    // The runs start from files that a load has changed since they were
    // built (record 0 updated once, the root rewritten three times), so that
    // files left alone can be told from files built again.
    // The header that the build writes before the tree: only the offset of
    // the first node (256, bytes 16-19) is set.
    std::string first_header(256, '\0');
    first_header[17] = 1;
    std::string old_index = built.index, old_data = built.data;
    old_index[256 + 252] = 3;
    std::swap(old_data[20], old_data[21]);

    const SweepAction action{
        "data base build",
        [&] {
            write_file(index_file, old_index);
            write_file(data_file, old_data);
        },
        [](StationConsole&) {},
        build,
        [&](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            const std::string index = contents_or_absent(index_file);
            const std::string data = contents_or_absent(data_file);
            if (o.result == 1) {
                f.outcome = "Cannot create data file";
                f.expect(
                    o.console.showed(14, 10, std::string("Cannot create data file: ") + data_file),
                    "no message");
                f.expect(o.failed_any(op_open | op_write),
                         "Cannot create without a failed open or cut");
                f.expect(index == old_index && data == old_data,
                         "a build that could not start changed the files");
                return;
            }
            if (o.result == 2) {
                f.outcome = "Cannot create index file";
                f.expect(o.console.showed(14, 10,
                                          std::string("Cannot create index file: ") + index_file),
                         "no message");
                f.expect(o.failed_any(op_open | op_write),
                         "Cannot create without a failed open or cut");
                f.expect(index == old_index,
                         "the index file that could not be created was changed");
                // The data file made for this build goes again, and so does
                // one that was cut; one that was there is otherwise left as
                // it was.
                f.expect(data == "<absent>" || (o.failed_any(op_delete) && data.empty()) ||
                             (old_data != "<absent>" && data == old_data),
                         "the data file of a failed build was left behind or changed");
                return;
            }
            const bool whole = index == built.index && data == built.data;
            // A write or commit that failed makes the build say so (result 3,
            // "Error occurred." under the totals); a build whose files are
            // whole may report 3 only when a failed call left them intact.
            f.expect(o.result == 0 || o.result == 3, "result " + std::to_string(o.result));
            f.expect(whole || o.result == 3, "writes were lost, but the build reported success");
            f.expect((o.result == 3) == (last.from(16, 10) ==
                                         "Error occurred.  The data base files are incomplete."),
                     "the write error is not shown with result 3");
            f.expect(o.result == 0 || o.failed_any(op_seek | op_write | op_close),
                     "result 3 without a failed write or commit");
            f.outcome = whole ? (o.result == 0 ? "built" : "built, a failed call reported")
                              : "built, with writes lost (reported)";
            // The build runs to its end whatever its writes did, and shows the
            // totals it worked out.
            f.expect(last.from(17, 10) == "Press any key for main menu.", "no closing pause");
            f.expect(last.from(14, 10) == built.summary_index_row &&
                         last.from(15, 10) == built.summary_data_row,
                     "the summary differs from a clean build's");
            if (!o.failed_any(op_seek | op_write)) {
                f.expect(index == built.index && data == built.data,
                         "all writes went through, but the files differ");
            } else {
                f.expect(built_but_for_lost_writes(index, built.index, 256, first_header),
                         "index blocks other than as built or lost");
                f.expect(built_but_for_lost_writes(data, built.data, 148),
                         "data records other than as built or lost");
            }
        },
        {index_file, data_file},
    };
    sweep(action);
}

TEST_F(FaultSweepTest, DataBaseLoad) {
    plain_run([](StationConsole&) {}, [] { build_data_base(index_file, data_file, 2); });
    const std::string built_index = read_file(index_file), built_data = read_file(data_file);
    ASSERT_EQ(built_index.size(), 2560u);

    std::string clean_counts;
    const SweepAction action{
        "data base load",
        [&] {
            write_file(index_file, built_index);
            write_file(data_file, built_data);
        },
        [](StationConsole& c) {
            c.push_key_after_polls(12, key::escape);
            c.push_key('N');
        },
        [] { return static_cast<int>(data_base_load(index_file, data_file)); },
        [&](const Outcome& o, Findings& f) {
            const Screen last = o.console.last_key_screen();
            const std::string index = read_file(index_file), data = read_file(data_file);
            for (const std::string& damage : load_damage(built_index, built_data, index, data))
                f.expect(false, damage);
            const DataBaseCheck check = check_data_base(index_file, data_file);
            f.expect(!check.unreadable && check.violation_count == 0,
                     "the data base is no longer sound");
            if (o.result == 1 || o.result == 2) {
                const std::string message =
                    o.result == 1 ? std::string("Cannot open index file: ") + index_file
                                  : std::string("Cannot open data file: ") + data_file;
                f.outcome = o.result == 1 ? "Cannot open index file" : "Cannot open data file";
                f.expect(o.console.showed(14, 10, message),
                         "no message for a file that did not open");
                f.expect(o.failed_any(op_open), "a file did not open although no open was failed");
                return;
            }
            f.expect(o.result == 0, "result " + std::to_string(o.result));
            f.expect(last.from(20, 10) == "Continue load? [Y/N]",
                     "no question at the end of the pass");
            const std::string message = last.from(12, 10);
            const bool lock_failed = message == " **  Lock Failed  **";
            const bool read_failed = message.rfind("Read Error at ", 0) == 0 ||
                                     message.rfind("Read error on index update at: ", 0) == 0;
            f.expect(message.empty() || lock_failed || read_failed,
                     "row 12 reads \"" + message + "\"");
            f.outcome = lock_failed                               ? "Lock Failed"
                        : message.rfind("Read Error at ", 0) == 0 ? "Read Error at ..."
                        : read_failed ? "Read error on index update at: ..."
                                      : "pass ended by ESC";
            if (lock_failed)
                f.expect(o.failed_any(op_seek | op_lock), "Lock Failed without a failed lock");
            if (read_failed)
                f.expect(o.failed_any(op_seek | op_read), "a read error without a failed read");
            if (o.failures == 0) {
                if (clean_counts.empty()) clean_counts = last.from(10, 10);
                f.expect(last.from(10, 10) == clean_counts,
                         "a run without faults counted otherwise");
            }
        },
        {index_file, data_file},
    };
    sweep(action);
}

}  // namespace
