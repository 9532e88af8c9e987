#include "helpers/run/load_station.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "helpers/run/action_process.h"
#include "helpers/run/fleet_link.h"
#include "helpers/run/outcome_transfer.h"
#include "helpers/run/run_actions.h"
#include "helpers/run/run_signals.h"
#include "loads/cache_use.h"
#include "platform/latin1_text.h"
#include "platform/monotonic_clock.h"
#include "platform/mounts.h"
#include "platform/regular_files.h"
#include "results/precise_results.h"
#include "results/record_json.h"
#include "setup/setup_table.h"

using namespace fleet;

namespace {

std::string working_directory() {
    char directory[4096];
    return getcwd(directory, sizeof directory) != nullptr ? directory : "?";
}

nlohmann::json stopped_message(const ActionOutcome& outcome) {
    return {{"kind", "stopped"}, {"outcome", outcome_text(outcome)}};
}

}  // namespace

int LoadStation::run(const SetupChoice& setup) {
    // The rank only waits and talks: a signal ends its waits at once.
    set_interruptible(true);
    const std::string problem = prepare_setup(setup);
    nlohmann::json hello{{"kind", "hello"}, {"host", this_host()}, {"dir", working_directory()}};
    if (!problem.empty()) hello["failed"] = nlohmann::json::array({problem});
    if (problem.empty() && cache_mode() == CacheMode::direct) {
        int32_t unit = 0;
        const std::string refusal =
            direct_refusal_for_loads(setup_values().work_file_template, unit);
        if (!refusal.empty()) hello["direct_refusal"] = utf8_of_latin1(refusal.c_str());
    }
    mailbox_.send(0, hello);
    heard_ns_ = monotonic_ns();
    for (;;) {
        nlohmann::json message;
        if (!wait_for_test_station(message)) return leave(1);
        const std::string kind = kind_of(message);
        if (kind == "quit") {
            finalize_ = message.value("finalize", true);
            break;
        }
        if (kind == "start") {
            if (!problem.empty()) {
                ActionOutcome failed;
                failed.result = 1;
                failed.add_message(problem);
                mailbox_.send(0, stopped_message(failed));
                continue;
            }
            run_load_phase(message);
            if (stop_signal() != 0 || lost_) return leave(1);
            if (quit_seen_) break;
        }
    }
    mailbox_.drain(monotonic_ns() + send_limit_ns);
    if (finalize_) MPI_Finalize();
    return 0;
}

void LoadStation::say_alive(int64_t now) {
    if (now - alive_sent_ns_ < alive_interval_ns) return;
    alive_sent_ns_ = now;
    nlohmann::json alive{{"kind", "alive"}};
    if (process_ != nullptr) alive["steps"] = process_->steps();
    mailbox_.send(0, alive);
}

bool LoadStation::wait_for_test_station(nlohmann::json& message) {
    for (;;) {
        const int64_t now = monotonic_ns();
        say_alive(now);
        int from = 0;
        if (mailbox_.receive(from, message)) {
            heard_ns_ = now;
            const std::string kind = kind_of(message);
            if (kind == "start" || kind == "quit") return true;
            if (kind == "where") answer_where(message);
            answer_lock_check(kind, message);
            continue;
        }
        if (stop_signal() != 0 || mailbox_.broken()) return false;
        if (now - heard_ns_ > silence_limit_ns) {
            say_lost();
            return false;
        }
        usleep(idle_poll_us);
    }
}

// The test station's mark, looked for by its name in this station's own
// directory: found, the two share the directory (whatever its path on
// each), and the records this station appends are the test station's too.
void LoadStation::answer_where(const nlohmann::json& message) {
    const std::string mark = message.value("mark", "");
    const std::string words = message.value("words", "");
    bool found = false;
    // A client that caches lookups may not see a new name at once: a few
    // looks within a second. Not finding it only costs the test station
    // appending the records a second time.
    for (int look = 0; look < 10 && !found && !mark.empty(); ++look) {
        std::string contents;
        found = read_regular_file(mark.c_str(), contents, 256) && contents == words;
        if (!found) usleep(100'000);
    }
    mailbox_.send(0, {{"kind", "here"}, {"shares_directory", found}});
}

void LoadStation::answer_lock_check(const std::string& kind, const nlohmann::json& message) {
    if (kind == "lock_raise") {
        std::string problem;
        nlohmann::json raised{{"kind", "lock_raised"}};
        if (probe_.raise(message.value("run", ""), rank_, problem))
            raised["probe"] = probe_.name();
        else
            raised["problem"] = problem;
        char warning[256];
        if (lock_warning_for_path(".", warning, sizeof warning))
            raised["warning"] = utf8_of_latin1(warning);
        mailbox_.send(0, raised);
    } else if (kind == "lock_try") {
        std::vector<std::string> probes;
        if (message.contains("probes") && message["probes"].is_array())
            for (const nlohmann::json& probe : message["probes"])
                if (probe.is_string()) probes.push_back(probe.get<std::string>());
        nlohmann::json tried = tries_json(try_probe_files(probes, probe_.name()));
        tried["kind"] = "lock_tried";
        mailbox_.send(0, tried);
    } else if (kind == "lock_lower") {
        probe_.lower();
    }
}

void LoadStation::say_lost() {
    lost_ = true;
    std::fprintf(stderr,
                 "vexbench-run: rank %d: the test station has not been heard from for %lld s\n",
                 rank_, static_cast<long long>(silence_limit_ns / second_ns));
}

// What came from the test station while the load runs; true when the load
// is to stop.
bool LoadStation::stop_due(int64_t now) {
    say_alive(now);
    int from = 0;
    nlohmann::json message;
    while (mailbox_.receive(from, message)) {
        heard_ns_ = now;
        const std::string kind = kind_of(message);
        if (kind == "stop") stop_seen_ = true;
        if (process_ != nullptr && kind == "window_start") process_->open_window();
        if (process_ != nullptr && kind == "window_end") process_->close_window();
        if (kind == "quit") {
            stop_seen_ = quit_seen_ = true;
            finalize_ = message.value("finalize", true);
        }
    }
    if (!lost_ && now - heard_ns_ > silence_limit_ns) say_lost();
    return stop_seen_ || lost_ || stop_signal() != 0 || mailbox_.broken();
}

// The load runs in a process of its own (ActionProcess) while this rank
// talks to the test station: the load's steps pay nothing for it.
void LoadStation::run_load_phase(const nlohmann::json& start) {
    stop_seen_ = false;
    const std::string command = "load " + std::to_string(start.value("load", 1));
    // The action's process takes the fleet's fields with it.
    set_record_extras(start.value("extras", nlohmann::json::object()));
    ActionProcess process;
    std::string problem;
    ActionOutcome outcome;
    const bool begun = process.start(
        [command](RunWatcher& watcher) {
            // A station says nothing on standard error: its failures go
            // to the test station, which names the station.
            RunProgress progress(RunProgress::Mode::quiet, stderr);
            set_interruptible(true);
            return run_command(command.c_str(), setup_values(), watcher, progress);
        },
        problem);
    set_record_extras(nullptr);
    if (!begun) {
        outcome.result = 1;
        outcome.add_message(problem);
    } else {
        process_ = &process;
        bool said_running = false;
        for (;;) {
            if (stop_due(monotonic_ns())) process.stop();
            if (!said_running && process.started()) {
                said_running = true;
                mailbox_.send(0, {{"kind", "running"}});
            }
            std::string warning;
            if (process.take_warning(warning))
                mailbox_.send(0, {{"kind", "warning"}, {"text", utf8_of_latin1(warning.c_str())}});
            if (process.finished(outcome)) break;
            usleep(idle_poll_us);
        }
        process_ = nullptr;
    }
    if (lost_) outcome.add_message("lost the test station");
    mailbox_.send(0, stopped_message(outcome));
}

int LoadStation::leave(int status) {
    // The job is ending (a signal from mpirun, or the test station is gone):
    // what is still to go out is given a moment, and the rank ends without
    // MPI_Finalize, which would wait for the others.
    mailbox_.drain(monotonic_ns() + 2 * second_ns);
    return status;
}
