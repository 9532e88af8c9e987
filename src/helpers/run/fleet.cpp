// A fleet run over Open MPI. The ranks talk only through JSON messages that
// each one polls for (MPI_Improbe, MPI_Test): no rank ever waits in an MPI
// call without a deadline of its own, so that a station that fails, hangs or
// dies cannot hold the others. Each action (a load, the build, the TIMED
// Test) runs in a process of its own beside its rank (ActionProcess), with
// one thread and no MPI, and is told to stop through memory the two share.
//
// A rank that dies outright ends the job through mpirun, which then sends
// SIGTERM to the others: every action's process ends its load then as after
// ESC and N, and its work file goes with it; the action's process of the
// rank that died gets SIGTERM from its kernel the same way.
//
// The test station (rank 0) and each load station say that they are alive
// once a second, from the rank, which only waits and talks while its action
// runs beside it; a rank not heard from for 10 s counts as lost: one whose
// host or network went, or one that died under mpirun --enable-recovery
// (without it mpirun ends the whole job itself as soon as a rank dies).
#include "helpers/run/fleet.h"

#include <mpi.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <list>
#include <nlohmann/json.hpp>
#include <set>

#include "helpers/run/action_process.h"
#include "helpers/run/fleet_plan.h"
#include "helpers/run/fleet_report.h"
#include "helpers/run/run_actions.h"
#include "helpers/run/run_signals.h"
#include "platform/monotonic_clock.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"

namespace {

constexpr int message_tag = 7201;
constexpr int64_t second_ns = 1'000'000'000;
constexpr int64_t alive_interval_ns = second_ns;
constexpr int64_t silence_limit_ns = 10 * second_ns;
// A message that has begun to arrive is whole within this, or its sender is gone.
constexpr int64_t arrival_limit_ns = 30 * second_ns;
// How long the test station gives the stations to stop and answer once a
// run has failed, and the last sends to go out.
constexpr int64_t stop_limit_ns = 30 * second_ns;
constexpr int64_t send_limit_ns = 10 * second_ns;
// Between two polls of a rank that only waits.
constexpr useconds_t idle_poll_us = 2000;

std::string this_host() {
    char host[256];
    host_name(host, sizeof host);
    return utf8_of_latin1(host);
}

std::string working_directory() {
    char directory[4096];
    return getcwd(directory, sizeof directory) != nullptr ? directory : "?";
}

// One rank's messages. Sends go out at once and are kept until MPI says
// they are done; receives take whatever has come, from anyone.
class Mailbox {
  public:
    void send(int to, const nlohmann::json& message) {
        sends_.push_back(Pending{MPI_REQUEST_NULL, message.dump()});
        Pending& pending = sends_.back();
        if (MPI_Isend(pending.bytes.data(), static_cast<int>(pending.bytes.size()), MPI_CHAR, to,
                      message_tag, MPI_COMM_WORLD, &pending.request) != MPI_SUCCESS) {
            broken_ = true;
            sends_.pop_back();
        }
        tend_sends();
    }

    // The next message that has come; false when none has.
    bool receive(int& from, nlohmann::json& message) {
        tend_sends();
        int flag = 0;
        MPI_Message handle;
        MPI_Status status;
        if (MPI_Improbe(MPI_ANY_SOURCE, message_tag, MPI_COMM_WORLD, &flag, &handle, &status) !=
            MPI_SUCCESS) {
            broken_ = true;
            return false;
        }
        if (flag == 0) return false;
        int count = 0;
        MPI_Get_count(&status, MPI_CHAR, &count);
        std::string bytes(static_cast<size_t>(count), '\0');
        MPI_Request request;
        if (MPI_Imrecv(bytes.data(), count, MPI_CHAR, &handle, &request) != MPI_SUCCESS) {
            broken_ = true;
            return false;
        }
        const int64_t deadline = monotonic_ns() + arrival_limit_ns;
        for (;;) {
            int done = 0;
            if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
                broken_ = true;
                return false;
            }
            if (done != 0) break;
            if (monotonic_ns() > deadline) {
                broken_ = true;
                return false;
            }
            usleep(100);
        }
        from = status.MPI_SOURCE;
        message = nlohmann::json::parse(bytes, nullptr, false);
        return message.is_object();
    }

    // Whether every send has gone out before the deadline.
    bool drain(int64_t deadline_ns) {
        while (!sends_.empty()) {
            tend_sends();
            if (sends_.empty()) break;
            if (monotonic_ns() > deadline_ns || broken_) return false;
            usleep(200);
        }
        return true;
    }

    bool broken() const { return broken_; }

  private:
    struct Pending {
        MPI_Request request;
        std::string bytes;
    };

    void tend_sends() {
        for (auto it = sends_.begin(); it != sends_.end();) {
            int done = 0;
            if (MPI_Test(&it->request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
                broken_ = true;
                return;
            }
            it = done != 0 ? sends_.erase(it) : std::next(it);
        }
    }

    std::list<Pending> sends_;  // the bytes stay where MPI reads them
    bool broken_ = false;
};

std::string kind_of(const nlohmann::json& message) {
    return message.is_object() && message.contains("kind") && message["kind"].is_string()
               ? message["kind"].get<std::string>()
               : std::string();
}

// ---- a load station ----

class LoadStation {
  public:
    explicit LoadStation(int rank) : rank_(rank) {}

    int run(const SetupChoice& setup) {
        // The rank only waits and talks: a signal ends its waits at once.
        set_interruptible(true);
        const std::string problem = prepare_setup(setup);
        nlohmann::json hello{
            {"kind", "hello"}, {"host", this_host()}, {"dir", working_directory()}};
        if (!problem.empty()) hello["failed"] = nlohmann::json::array({problem});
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
                    mailbox_.send(0, {{"kind", "stopped"},
                                      {"completed", false},
                                      {"messages", nlohmann::json::array({problem})},
                                      {"record", nullptr}});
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

  private:
    void say_alive(int64_t now) {
        if (now - alive_sent_ns_ < alive_interval_ns) return;
        alive_sent_ns_ = now;
        mailbox_.send(0, {{"kind", "alive"}});
    }

    bool wait_for_test_station(nlohmann::json& message) {
        for (;;) {
            const int64_t now = monotonic_ns();
            say_alive(now);
            int from = 0;
            if (mailbox_.receive(from, message)) {
                heard_ns_ = now;
                const std::string kind = kind_of(message);
                if (kind == "start" || kind == "quit") return true;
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

    void say_lost() {
        lost_ = true;
        std::fprintf(stderr,
                     "vexbench-run: rank %d: the test station has not been heard from for %lld s\n",
                     rank_, static_cast<long long>(silence_limit_ns / second_ns));
    }

    // What came from the test station while the load runs; true when the
    // load is to stop.
    bool stop_due(int64_t now) {
        say_alive(now);
        int from = 0;
        nlohmann::json message;
        while (mailbox_.receive(from, message)) {
            heard_ns_ = now;
            const std::string kind = kind_of(message);
            if (kind == "stop") stop_seen_ = true;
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
    void run_load_phase(const nlohmann::json& start) {
        stop_seen_ = false;
        const int load = start.value("load", 1);
        // The action's process takes the fleet's fields with it.
        set_record_extras(start.value("extras", nlohmann::json::object()));
        ActionProcess process;
        std::string problem;
        ActionOutcome outcome;
        const bool begun = process.start(
            [load](RunWatcher& watcher) {
                // A station says nothing on standard error: its failures go
                // to the test station, which names the station.
                RunProgress progress(RunProgress::Mode::quiet, stderr);
                set_interruptible(true);
                return run_load(load, watcher, progress);
            },
            problem);
        set_record_extras(nullptr);
        if (!begun) {
            outcome.messages.push_back(problem);
        } else {
            bool said_running = false;
            for (;;) {
                if (stop_due(monotonic_ns())) process.stop();
                if (!said_running && process.started()) {
                    said_running = true;
                    mailbox_.send(0, {{"kind", "running"}});
                }
                if (process.finished(outcome)) break;
                usleep(idle_poll_us);
            }
        }
        nlohmann::json stopped{{"kind", "stopped"},
                               {"completed", outcome.completed},
                               {"messages", outcome.messages},
                               {"record", outcome.record}};
        if (lost_) stopped["messages"].push_back("lost the test station");
        mailbox_.send(0, stopped);
    }

    int leave(int status) {
        // The job is ending (a signal from mpirun, or the test station is
        // gone): what is still to go out is given a moment, and the rank
        // ends without MPI_Finalize, which would wait for the others.
        mailbox_.drain(monotonic_ns() + 2 * second_ns);
        return status;
    }

    int rank_;
    Mailbox mailbox_;
    int64_t heard_ns_ = 0;
    int64_t alive_sent_ns_ = 0;
    bool stop_seen_ = false;
    bool quit_seen_ = false;
    bool finalize_ = true;
    bool lost_ = false;
};

// ---- the test station ----

struct StationState {
    int rank = 0;
    std::string host = "?";
    std::string directory;
    int load = 0;
    bool hello = false;
    bool in_phase = false;  // started in this phase and not yet stopped
    bool running = false;   // its steps have begun
    int64_t heard_ns = 0;
    nlohmann::json last_record;
};

class TestStation {
  public:
    TestStation(int size, const FleetOptions& options) : options_(options) {
        for (int rank = 1; rank < size; ++rank) {
            StationState station;
            station.rank = rank;
            station.load = load_of_station(options.loads, rank);
            stations_.push_back(station);
        }
        char id[33];
        random_identifier(id);
        run_id_ = id;
    }

    int run(const SetupChoice& setup) {
        // The test station's waits end at a signal; its TIMED Test and its
        // build run to their end first, in their own process.
        set_interruptible(true);
        const int64_t start = monotonic_ns();
        for (StationState& station : stations_) station.heard_ns = start;
        const std::string problem = prepare_setup(setup);
        if (!problem.empty()) {
            fail("the test station (rank 0, host " + this_host() + ")", {problem});
            return end_run();
        }
        say("fleet run " + run_id_ + ": " + std::to_string(stations_.size()) +
            (stations_.size() == 1 ? " load station" : " load stations"));
        if (!wait_until("every station to say hello", [this] { return all_said_hello(); }))
            return end_run();
        for (const StationState& station : stations_)
            say("rank " + std::to_string(station.rank) + ": host " + station.host + ", load " +
                std::to_string(station.load) + ", in " + station.directory);

        if (!build_when_needed()) return end_run();

        const int load_stations = static_cast<int>(stations_.size());
        const std::vector<int> steps =
            options_.scale ? scale_steps(load_stations) : std::vector<int>{load_stations};
        for (size_t phase = 0; phase < steps.size(); ++phase) {
            if (!run_phase(static_cast<int>(phase), steps[phase])) return end_run();
        }
        return end_run();
    }

  private:
    void say(const std::string& text) {
        if (!options_.quiet) std::fprintf(stderr, "vexbench-run: %s\n", text.c_str());
    }

    void fail(const std::string& who, const std::vector<std::string>& messages) {
        if (!failed_) {
            failed_ = true;
            for (const std::string& message : messages)
                std::fprintf(stderr, "vexbench-run: %s failed: %s\n", who.c_str(), message.c_str());
            if (messages.empty()) std::fprintf(stderr, "vexbench-run: %s failed\n", who.c_str());
        } else {
            for (const std::string& message : messages)
                std::fprintf(stderr, "vexbench-run: also %s: %s\n", who.c_str(), message.c_str());
        }
        std::fflush(stderr);
    }

    std::string station_name(const StationState& station) const {
        return "load station " + std::to_string(station.rank) + " (host " + station.host +
               ", load " + std::to_string(station.load) + ")";
    }

    StationState* station_of(int rank) {
        for (StationState& station : stations_)
            if (station.rank == rank) return &station;
        return nullptr;
    }

    // The messages that have come and the stations' silence; the test
    // station's own "alive". Called by every wait, while the test station's
    // own action runs in its process too.
    void tend(int64_t now) {
        if (now - alive_sent_ns_ >= alive_interval_ns) {
            alive_sent_ns_ = now;
            for (const StationState& station : stations_)
                if (!lost_.count(station.rank)) mailbox_.send(station.rank, {{"kind", "alive"}});
        }
        int from = 0;
        nlohmann::json message;
        while (mailbox_.receive(from, message)) handle(from, message, now);
        for (StationState& station : stations_) {
            if (now - station.heard_ns > silence_limit_ns && !lost_.count(station.rank)) {
                lost_.insert(station.rank);
                fail(station_name(station),
                     {"not heard from for " + std::to_string(silence_limit_ns / second_ns) + " s"});
            }
        }
        if (mailbox_.broken() && !broken_said_) {
            broken_said_ = true;
            fail("the test station", {"Open MPI lost its connection to the stations"});
        }
        if (stop_signal() != 0 && !signal_said_) {
            signal_said_ = true;
            fail("the run", {"ended by signal " + std::to_string(stop_signal()) +
                             " (when mpirun ends a run because a rank died, its own message "
                             "names the rank)"});
        }
    }

    void handle(int from, const nlohmann::json& message, int64_t now) {
        StationState* station = station_of(from);
        if (station == nullptr) return;
        station->heard_ns = now;
        const std::string kind = kind_of(message);
        if (kind == "hello") {
            station->hello = true;
            station->host = message.value("host", "?");
            station->directory = message.value("dir", "?");
            if (message.contains("failed"))
                fail(station_name(*station), message["failed"].get<std::vector<std::string>>());
        } else if (kind == "running") {
            station->running = true;
        } else if (kind == "stopped") {
            station->in_phase = false;
            station->running = false;
            station->last_record = message.value("record", nlohmann::json());
            if (station->last_record.is_object()) gathered_.push_back(station->last_record);
            if (!message.value("completed", false)) {
                std::vector<std::string> messages;
                if (message.contains("messages") && message["messages"].is_array())
                    messages = message["messages"].get<std::vector<std::string>>();
                fail(station_name(*station), messages);
            }
        }
    }

    // Polls until the condition holds; false when the run failed meanwhile.
    template <typename Condition>
    bool wait_until(const char* what, Condition condition) {
        (void)what;
        for (;;) {
            tend(monotonic_ns());
            if (failed_) return false;
            if (condition()) return true;
            usleep(idle_poll_us);
        }
    }

    bool all_said_hello() const {
        for (const StationState& station : stations_)
            if (!station.hello) return false;
        return true;
    }

    // The test station's own action (the build, the TIMED Test) in a
    // process of its own, while this rank goes on hearing the stations; the
    // action runs to its end whatever comes meanwhile, as neither can be
    // ended half way without leaving its files.
    ActionOutcome in_own_process(const ActionProcess::Action& action) {
        ActionProcess process;
        std::string problem;
        ActionOutcome outcome;
        if (!process.start(action, problem)) {
            outcome.messages.push_back(problem);
            return outcome;
        }
        while (!process.finished(outcome)) {
            tend(monotonic_ns());
            usleep(idle_poll_us);
        }
        return outcome;
    }

    bool data_base_missing() const {
        return access(setup_value('7'), F_OK) != 0 || access(setup_value('8'), F_OK) != 0;
    }

    bool build_when_needed() {
        bool needs_data_base = false;
        for (const int load : options_.loads) needs_data_base = needs_data_base || load == 3;
        if (!options_.build && !(needs_data_base && data_base_missing())) return true;
        say("building the data base");
        set_record_extras({{"fleet", {{"run", run_id_}, {"phase", 0}, {"load_stations", 0}}}});
        const bool quiet = options_.quiet;
        const ActionOutcome outcome = in_own_process([quiet](RunWatcher& watcher) {
            RunProgress progress(RunProgress::mode_for(stderr, quiet), stderr);
            return run_build(0, watcher, progress);
        });
        set_record_extras(nullptr);
        if (!outcome.completed)
            fail("the test station (rank 0, host " + this_host() + ")", outcome.messages);
        return !failed_;
    }

    bool run_phase(int phase, int running) {
        const std::string plan = plan_text(options_.loads, running);
        const nlohmann::json extras{
            {"fleet",
             {{"run", run_id_}, {"phase", phase}, {"load_stations", running}, {"plan", plan}}}};
        PhaseFigures figures;
        figures.phase = phase;
        figures.plan = plan;
        phases_.push_back(figures);
        say("phase " + std::to_string(phase) + ": " + plan);
        // Every station of the phase is idle and has said so: they are let go
        // together, and their loads begin within a moment of each other.
        for (StationState& station : stations_) station.last_record = nullptr;
        for (int s = 0; s < running; ++s) {
            StationState& station = stations_[static_cast<size_t>(s)];
            station.in_phase = true;
            station.running = false;
            mailbox_.send(station.rank,
                          {{"kind", "start"}, {"load", station.load}, {"extras", extras}});
        }
        if (running > 0) {
            if (!wait_until("the loads to run", [&] { return phase_running(running); }))
                return false;
            say("all loads running; warm-up " + seconds_text(options_.warmup_s));
            const int64_t warm_until =
                monotonic_ns() + static_cast<int64_t>(options_.warmup_s * 1e9);
            if (!wait_until("the warm-up", [&] { return monotonic_ns() >= warm_until; }))
                return false;
        }
        say("TIMED Test");
        const std::string load_type = options_.load_type_given ? options_.load_type : plan;
        set_record_extras(extras);
        const bool quiet = options_.quiet;
        const ActionOutcome outcome = in_own_process([quiet, load_type](RunWatcher& watcher) {
            RunProgress progress(RunProgress::mode_for(stderr, quiet), stderr);
            return run_timed(load_type, watcher, progress);
        });
        set_record_extras(nullptr);
        phases_.back().timed = outcome.record;
        if (!outcome.completed) {
            fail("the test station (rank 0, host " + this_host() + ")", outcome.messages);
            return false;
        }
        if (failed_) return false;
        if (running == 0) return true;
        say("stopping the loads");
        for (int s = 0; s < running; ++s)
            mailbox_.send(stations_[static_cast<size_t>(s)].rank, {{"kind", "stop"}});
        if (!wait_until("the loads to stop", [&] { return phase_stopped(); })) return false;
        keep_station_runs(running);
        return true;
    }

    bool phase_running(int running) const {
        for (int s = 0; s < running; ++s)
            if (!stations_[static_cast<size_t>(s)].running) return false;
        return true;
    }

    bool phase_stopped() const {
        for (const StationState& station : stations_)
            if (station.in_phase) return false;
        return true;
    }

    void keep_station_runs(int running) {
        for (int s = 0; s < running; ++s) {
            const StationState& station = stations_[static_cast<size_t>(s)];
            phases_.back().stations.push_back(
                StationRun{station.rank, station.host, station.load, station.last_record});
        }
    }

    static std::string seconds_text(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", seconds);
        return text;
    }

    // Every load still running is stopped and its record awaited (for a
    // while, after a failure), the records gathered into the test station's
    // file, the table printed and the stations let go.
    int end_run() {
        bool any_in_phase = false;
        for (StationState& station : stations_) {
            if (station.in_phase && !lost_.count(station.rank)) {
                any_in_phase = true;
                mailbox_.send(station.rank, {{"kind", "stop"}});
            }
        }
        if (any_in_phase) {
            // After a signal mpirun gives the ranks a second before it kills
            // them: the stations that were sent one stop at once by
            // themselves, and the table is printed from what has come.
            const int64_t deadline =
                monotonic_ns() + (stop_signal() != 0 ? second_ns / 4 : stop_limit_ns);
            for (;;) {
                tend(monotonic_ns());
                bool waiting = false;
                for (const StationState& station : stations_)
                    waiting = waiting || (station.in_phase && !lost_.count(station.rank));
                if (!waiting || monotonic_ns() > deadline) break;
                usleep(idle_poll_us);
            }
        }
        // A phase that ended early: its stations' runs as far as they came.
        if (!phases_.empty() && phases_.back().stations.empty()) {
            for (const StationState& station : stations_)
                if (station.last_record.is_object())
                    phases_.back().stations.push_back(
                        StationRun{station.rank, station.host, station.load, station.last_record});
        }
        const int appended = append_missing_records(gathered_);
        if (appended < 0)
            fail("the test station", {"Cannot write: " + precise_file_name(setup_value('A'))});
        if (!phases_.empty()) std::fputs(fleet_table(run_id_, phases_).c_str(), stdout);
        std::fflush(stdout);

        // MPI_Finalize waits for every rank: only when all of them answer.
        // Otherwise every rank leaves without it, and mpirun, seeing that,
        // ends the job.
        bool whole = lost_.empty() && !mailbox_.broken() && stop_signal() == 0;
        for (const StationState& station : stations_) whole = whole && !station.in_phase;
        for (const StationState& station : stations_) {
            if (lost_.count(station.rank) == 0)
                mailbox_.send(station.rank, {{"kind", "quit"}, {"finalize", whole}});
        }
        // Sends to a rank that is gone never end.
        mailbox_.drain(monotonic_ns() + (whole ? send_limit_ns : second_ns));
        const int status = failed_ ? 1 : 0;
        if (whole) MPI_Finalize();
        return status;
    }

    const FleetOptions& options_;
    std::vector<StationState> stations_;
    std::string run_id_;
    Mailbox mailbox_;
    int64_t alive_sent_ns_ = 0;
    bool failed_ = false;
    bool broken_said_ = false;
    bool signal_said_ = false;
    std::set<int> lost_;
    std::vector<nlohmann::json> gathered_;
    std::vector<PhaseFigures> phases_;
};

}  // namespace

int run_fleet(int argc, char** argv, const FleetOptions& options, const SetupChoice& setup) {
    if (MPI_Init(&argc, &argv) != MPI_SUCCESS) {
        std::fprintf(stderr, "vexbench-run: Open MPI did not start\n");
        return 1;
    }
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    int rank = 0, size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (size < 2) {
        std::fprintf(stderr,
                     "vexbench-run: fleet needs at least two ranks (mpirun -np 2 or more): rank 0 "
                     "is the test station, the others are load stations\n");
        MPI_Finalize();
        return 2;
    }
    if (rank == 0) {
        TestStation station(size, options);
        return station.run(setup);
    }
    LoadStation station(rank);
    return station.run(setup);
}
