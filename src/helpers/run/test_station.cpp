/*
 * Drives a fleet run from rank 0: it meets the load stations, tests the locks, builds the data
 * base when needed and takes a TIMED Test in each phase while that phase's loads run. Control is a
 * polling loop: a wait calls tend, which passes the mailbox's messages to handle, and the
 * condition waited for then reads the station states that handle has set. Failures go through
 * fail, whose failed_ flag makes wait_until give up. Whatever happens, run leaves by end_run,
 * which stops the loads, gathers the records, prints the table and lets the stations go.
 */
#include "helpers/run/test_station.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "helpers/run/fleet_link.h"
#include "helpers/run/fleet_plan.h"
#include "helpers/run/outcome_print.h"
#include "helpers/run/outcome_transfer.h"
#include "helpers/run/run_actions.h"
#include "helpers/run/run_signals.h"
#include "loads/cache_use.h"
#include "platform/files.h"
#include "platform/latin1_text.h"
#include "platform/monotonic_clock.h"
#include "platform/mounts.h"
#include "platform/own_files.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "results/record_json.h"
#include "setup/setup_table.h"

using namespace fleet;

namespace {

// %g drops trailing zeros: 10.0 gives "10 s" and 2.5 gives "2.5 s".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// An empty record becomes a JSON null, and one that does not parse becomes a discarded value, not
// an exception. Neither is an object, so end_run's is_object test passes over both.
nlohmann::json parsed(const std::string& record) {
    return record.empty() ? nlohmann::json() : nlohmann::json::parse(record, nullptr, false);
}

// Every problem of an outcome in one list of lines: its messages, and the
// results that did not reach their files.
std::vector<std::string> problems_of(const ActionOutcome& outcome) {
    std::vector<std::string> lines;
    for (const std::string& message : outcome.messages)
        lines.push_back(utf8_of_latin1(message.c_str()));
    for (const WrittenFile& file : outcome.files)
        if (file.written != Written::whole) lines.push_back(unwritten_text(file));
    // The list can be empty although the outcome did not complete; if that is the run's first
    // failure, fail prints a bare "failed" for it.
    return lines;
}

// This station, as its messages name it.
std::string own_name() {
    return "the test station (rank 0, host " + this_host() + ")";
}

// Load 3 works on the data base.
bool runs_load_3(const std::vector<int>& loads) {
    return std::find(loads.begin(), loads.end(), 3) != loads.end();
}

}  // namespace

// Rank 0 is this station, so the list holds ranks 1 to size - 1 in order, rank r at index r - 1.
// The phases depend on this order: one with n loads uses the first n entries. With size 1 the list
// is empty and the waits for all stations hold at once.
TestStation::TestStation(int size, const FleetOptions& options) : options_(options) {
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

int TestStation::run(const SetupChoice& setup) {
    // The test station's waits end at a signal; its TIMED Test and its
    // build run to their end first, in their own process.
    set_interruptible(true);
    const int64_t start = monotonic_ns();
    // Silence is counted from here, so a station that never sends a hello is also declared lost
    // after silence_limit_ns, which ends the wait for the hellos.
    for (StationState& station : stations_) station.heard_ns = start;
    std::vector<std::string> notes;
    const std::string problem = prepare_setup(setup, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "vexbench-run: %s\n", note.c_str());
    if (!problem.empty()) {
        // An early failure leaves through end_run like any other, because that is where the
        // stations are sent their quit.
        fail(own_name(), {problem});
        return end_run();
    }
    // --cache direct is refused before any station begins, not when the
    // TIMED Test comes after the warm-up.
    if (cache_mode() == CacheMode::direct) {
        int32_t unit = 0;
        const std::string refusal = direct_refusal_for_timed(setup_values(), unit);
        if (!refusal.empty()) {
            fail(own_name(), {"Cannot use --cache direct: " + refusal});
            return end_run();
        }
    }
    say("fleet run " + run_id_ + ": " + std::to_string(stations_.size()) +
        (stations_.size() == 1 ? " load station" : " load stations"));
    if (!wait_until([this] { return all_stations(&StationState::hello); })) return end_run();
    // Every refusing station is named before the run ends, since fail may be called repeatedly and
    // only the check after the loop returns. A refusal from a station with load 3 does not count.
    for (const StationState& station : stations_) {
        if (!station.direct_refusal.empty() && station.load != 3)
            fail(station_name(station), {"Cannot use --cache direct: " + station.direct_refusal});
    }
    if (failed_) return end_run();
    if (!find_shared_directories()) return end_run();
    for (const StationState& station : stations_)
        say("rank " + std::to_string(station.rank) + ": host " + station.host + ", load " +
            std::to_string(station.load) + ", in " + station.directory +
            (station.shares_directory ? " (this directory)" : ""));
    if (!check_locks()) return end_run();

    if (!build_when_needed()) return end_run();

    const int load_stations = static_cast<int>(stations_.size());
    // Each step is the number of load stations that run in one phase, taken from the front of
    // stations_. Without options_.scale there is a single phase with all of them.
    const std::vector<int> steps =
        options_.scale ? scale_steps(load_stations) : std::vector<int>{load_stations};
    for (size_t phase = 0; phase < steps.size(); ++phase) {
        if (!run_phase(static_cast<int>(phase), steps[phase])) return end_run();
    }
    return end_run();
}

void TestStation::say(const std::string& text) {
    if (!options_.quiet) std::fprintf(stderr, "vexbench-run: %s\n", text.c_str());
}

// Reports and remembers but stops nothing itself: the caller returns, or the next wait_until does.
// The first call sets failed_ and words its lines as the failure; later ones say "also", and print
// nothing when they bring no message. Unlike say, it prints in a quiet run too.
void TestStation::fail(const std::string& who, const std::vector<std::string>& messages) {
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

std::string TestStation::station_name(const StationState& station) const {
    return "load station " + std::to_string(station.rank) + " (host " + station.host + ", load " +
           std::to_string(station.load) + ")";
}

// Gives null for a rank that is not in the list, such as 0; handle drops a message from such a
// sender.
TestStation::StationState* TestStation::station_of(int rank) {
    for (StationState& station : stations_)
        if (station.rank == rank) return &station;
    return nullptr;
}

// The messages that have come and the stations' silence; the test station's
// own "alive". Called by every wait, while the test station's own action
// runs in its process too.
void TestStation::tend(int64_t now) {
    // The waits poll far more often than a sign of life is due, so the time of the last one is
    // kept. Stations already lost are left out.
    if (now - alive_sent_ns_ >= alive_interval_ns) {
        alive_sent_ns_ = now;
        for (const StationState& station : stations_)
            if (!lost_.count(station.rank)) mailbox_.send(station.rank, {{"kind", "alive"}});
    }
    // The mailbox is emptied before silence is judged: a message that was waiting there sets
    // heard_ns to now, so a station is not declared lost because this process was itself held up.
    int from = 0;
    nlohmann::json message;
    while (mailbox_.receive(from, message)) handle(from, message, now);
    for (StationState& station : stations_) {
        // Membership in lost_ makes this a single report for each station. A later message from it
        // still updates its state but does not take it out of lost_.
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
    show_live_rates(now);
    // tend runs at every poll, so the flag keeps the signal from being reported again each time.
    if (stop_signal() != 0 && !signal_said_) {
        signal_said_ = true;
        fail("the run", {"ended by signal " + std::to_string(stop_signal()) +
                         " (when mpirun ends a run because a rank died, its own message "
                         "names the rank)"});
    }
}

// Turns one message into state and waits for nothing; the conditions given to wait_until see the
// result at their next test. Any message from a known station counts as a sign of life, even one
// of a kind that no branch below takes.
void TestStation::handle(int from, const nlohmann::json& message, int64_t now) {
    StationState* station = station_of(from);
    if (station == nullptr) return;
    station->heard_ns = now;
    const std::string kind = kind_of(message);
    if (kind == "hello") {
        station->hello = true;
        station->host = message.value("host", "?");
        station->directory = message.value("dir", "?");
        station->direct_refusal = message.value("direct_refusal", "");
        // The hello flag is set even when the station reports a failure, but fail sets failed_,
        // and wait_until looks at that before its condition.
        if (message.contains("failed"))
            fail(station_name(*station), message["failed"].get<std::vector<std::string>>());
    } else if (kind == "alive" && message.contains("steps") && station->running) {
        const int64_t steps = message.value("steps", int64_t{0});
        // The rate is the growth of the count over the time between two arrivals here: 5000 more
        // steps after 2 s give 5000 * 1e9 / 2e9 = 2500 steps/s. When the count went down, or both
        // messages were taken in at the same moment, the old rate stands, which avoids a negative
        // rate and a division by zero.
        if (station->steps_ns > 0 && now > station->steps_ns && steps >= station->steps)
            station->per_s = static_cast<double>(steps - station->steps) * 1e9 /
                             static_cast<double>(now - station->steps_ns);
        station->steps = steps;
        station->steps_ns = now;
    } else if (kind == "here") {
        station->answered_where = true;
        station->shares_directory = message.value("shares_directory", false);
    } else if (kind == "lock_raised") {
        station->probe_raised = true;
        station->locks.rank = station->rank;
        station->locks.probe = message.value("probe", "");
        station->locks.problem = message.value("problem", "");
        station->locks.warning = message.value("warning", "");
    } else if (kind == "lock_tried") {
        station->probe_tried = true;
        station->locks.tries = tries_from_json(message);
    } else if (kind == "warning") {
        // Said at once, whatever else the run says.
        std::fprintf(stderr, "vexbench-run: %s: %s\n", station_name(*station).c_str(),
                     message.value("text", "").c_str());
        std::fflush(stderr);
    } else if (kind == "running") {
        // This flag is what phase_running waits for. Zero steps at this moment is the base of the
        // first rate, so a single "alive" with a count is enough to give one.
        station->running = true;
        station->steps = 0;
        station->steps_ns = now;
        station->per_s = 0.0;
    } else if (kind == "stopped") {
        // Cleared before the outcome is read, so a station whose outcome cannot be decoded still
        // counts as stopped and nobody waits for it. Such an outcome is turned into a failed one
        // below.
        station->in_phase = false;
        station->running = false;
        ActionOutcome outcome;
        if (!outcome_from_text(message.value("outcome", ""), outcome)) {
            outcome.result = 1;
            outcome.add_message("handed back no outcome");
        }
        // A station in this directory has appended its records here itself.
        if (!station->shares_directory)
            gathered_.insert(gathered_.end(), outcome.records.begin(), outcome.records.end());
        // Kept whether or not the directory is shared, since the table needs it in both cases;
        // only the gathering depends on the directory.
        station->last_record = parsed(last_record(outcome));
        if (!outcome.completed() || !outcome.all_written())
            fail(station_name(*station), problems_of(outcome));
    }
}

// Polls until the condition holds; false when the run failed meanwhile.
bool TestStation::wait_until(const std::function<bool()>& condition) {
    // tend comes first, so the condition is judged on the newest messages, and a failure outweighs
    // a condition that became true in the same poll. There is no time limit here: apart from the
    // condition, only a failure ends the wait, for example a silent station, a broken connection
    // or a signal.
    for (;;) {
        tend(monotonic_ns());
        if (failed_) return false;
        if (condition()) return true;
        usleep(idle_poll_us);
    }
}

// The flag is a pointer to member, so one loop serves the hello, the directory answer and both
// steps of the lock test.
bool TestStation::all_stations(bool StationState::*flag) const {
    for (const StationState& station : stations_)
        if (!(station.*flag)) return false;
    return true;
}

bool TestStation::find_shared_directories() {
    // Sharing is found by trial, because equal paths on two hosts need not be the same directory.
    // A file is made here, its path and content are sent out, and each station answers whether it
    // shares the directory. The answer later decides if its records must be gathered.
    OwnFile mark;
    if (!create_own_file(".", ".vexbench-fleet_", "", mark)) {
        fail("the test station",
             {"cannot make its mark in this directory: " + failure_reason(errno)});
        return false;
    }
    // The run's id in the text tells this mark from one that another run made.
    const std::string words = "vexbench fleet " + run_id_ + "\n";
    const bool written =
        write(mark.descriptor, words.data(), words.size()) == static_cast<ssize_t>(words.size());
    close_own_file(mark);
    if (written) {
        for (StationState& station : stations_)
            mailbox_.send(station.rank, {{"kind", "where"}, {"mark", mark.path}, {"words", words}});
    }
    // The mark has to stay until every station has answered, and it is removed after a failed wait
    // too. If the text was not written, no station was asked, so the wait is skipped.
    const bool answered =
        written && wait_until([this] { return all_stations(&StationState::answered_where); });
    remove_own_file(mark);
    if (!written) fail("the test station", {"cannot write its mark in this directory"});
    return answered;
}

namespace {

std::string lock_warning_here() {
    char warning[256];
    return lock_warning_for_path(".", warning, sizeof warning) ? utf8_of_latin1(warning)
                                                               : std::string();
}

}  // namespace

// Every station, this one too, raises a locked probe file in its directory,
// then each tries the locks of all the others' that it finds; the probes go
// before the run goes on.
bool TestStation::check_locks() {
    // Entry 0 is this station, and the others are appended in the order of stations_, so an index
    // in found, and in probes below, is the station's rank.
    std::vector<StationLocks> found(1);
    std::string problem;
    if (own_probe_.raise(run_id_, 0, problem))
        found[0].probe = own_probe_.name();
    else
        found[0].problem = problem;
    found[0].warning = lock_warning_here();
    for (const StationState& station : stations_)
        mailbox_.send(station.rank, {{"kind", "lock_raise"}, {"run", run_id_}});
    // The names of the probes arrive with these answers, so the list that everybody tries can only
    // be made once all have been raised.
    bool heard = wait_until([this] { return all_stations(&StationState::probe_raised); });
    std::vector<std::string> probes{found[0].probe};
    for (const StationState& station : stations_) probes.push_back(station.locks.probe);
    if (heard) {
        for (const StationState& station : stations_)
            mailbox_.send(station.rank, {{"kind", "lock_try"}, {"probes", probes}});
        found[0].tries = try_probe_files(probes, found[0].probe);
        heard = wait_until([this] { return all_stations(&StationState::probe_tried); });
    }
    // Lowered only after the stations have reported their tries, since an earlier removal would
    // take away the locks still being tested. A failed wait comes through here as well, so no
    // probe is left standing on that path.
    own_probe_.lower();
    for (const StationState& station : stations_)
        mailbox_.send(station.rank, {{"kind", "lock_lower"}});
    if (!heard) return false;

    for (const StationState& station : stations_) found.push_back(station.locks);
    const LockFindings findings = judge_locks(found);
    const bool fault = findings.verdict == LockVerdict::do_not_exclude;
    // A fault ends the run only when the data base is used without --force. With loads 1 and 2 and
    // no build asked for, the fault is told and the run goes on.
    const bool refuse = fault && runs_the_data_base() && !options_.force;
    // A fault is said even to a quiet run: it is what the run's figures
    // and files depend on.
    const auto tell = [this, fault](const std::string& text) {
        if (fault)
            std::fprintf(stderr, "vexbench-run: %s\n", text.c_str());
        else
            say(text);
    };
    for (const std::string& line : findings.lines) tell("locks: " + line);
    locks_text_ = verdict_text(findings, found.size());
    tell(locks_text_);
    locks_ = {{"verdict", verdict_word(findings.verdict)},
              {"forced", fault && options_.force && runs_the_data_base()}};
    if (refuse) {
        fail("the run", {"load 3 and the data base build need byte-range locks that exclude "
                         "between the stations (--force goes on all the same)"});
        return false;
    }
    if (fault && runs_the_data_base()) {
        locks_text_ += "; the data base was used all the same (--force)";
        std::fprintf(stderr, "vexbench-run: going on with the data base all the same (--force)\n");
    }
    std::fflush(stderr);
    return true;
}

bool TestStation::runs_the_data_base() const {
    return runs_load_3(options_.loads) || options_.build;
}

nlohmann::json TestStation::fleet_fields(int phase, int load_stations) const {
    nlohmann::json fields{{"run", run_id_}, {"phase", phase}, {"load_stations", load_stations}};
    // check_locks fills locks_ before the build and the first phase, so their records carry the
    // verdict; until then the field is left out.
    if (locks_.is_object()) fields["locks"] = locks_;
    return fields;
}

// The test station's own action (the build, the TIMED Test) in a process of
// its own, while this rank goes on hearing the stations; the action runs to
// its end whatever comes meanwhile, as neither can be ended half way
// without leaving its files.
ActionOutcome TestStation::in_own_process(const ActionProcess::Action& action) {
    ActionProcess process;
    std::string problem;
    ActionOutcome outcome;
    // A process that cannot be started is handed back as an outcome with result 1, so callers
    // judge it by the same test as an action that failed.
    if (!process.start(action, problem)) {
        outcome.result = 1;
        outcome.add_message(problem);
        return outcome;
    }
    // failed_ is not looked at here: tend may set it while the action goes on, and callers test it
    // once the outcome is there.
    while (!process.finished(outcome)) {
        tend(monotonic_ns());
        std::string warning;
        if (process.take_warning(warning)) {
            std::fprintf(stderr, "vexbench-run: %s: %s\n", own_name().c_str(),
                         utf8_of_latin1(warning.c_str()).c_str());
            std::fflush(stderr);
        }
        usleep(idle_poll_us);
    }
    return outcome;
}

void TestStation::fail_if_unfinished(const ActionOutcome& outcome) {
    if (!outcome.completed() || !outcome.all_written()) fail(own_name(), problems_of(outcome));
}

// One file without the other counts as missing.
bool TestStation::data_base_missing() const {
    const SetupValues& setup = setup_values();
    return !file_exists(setup.index_file) || !file_exists(setup.data_file);
}

bool TestStation::build_when_needed() {
    // A build happens when it was asked for, or when load 3 is to run and a file is missing. Loads
    // 1 and 2 alone never cause one.
    if (!options_.build && !(runs_load_3(options_.loads) && data_base_missing())) return true;
    say("building the data base");
    // The extras must be in place before the action's process starts, and are taken back
    // afterwards so that no later record carries them.
    set_record_extras({{"fleet", fleet_fields(0, 0)}});
    const bool quiet = options_.quiet;
    const ActionOutcome outcome = in_own_process([quiet](RunWatcher& watcher) {
        RunProgress progress(RunProgress::mode_for(stderr, quiet), stderr);
        return run_command("build", setup_values(), watcher, progress);
    });
    set_record_extras(nullptr);
    fail_if_unfinished(outcome);
    return !failed_;
}

// Runs one measurement with the first `running` stations. The order matters: all loads must report
// running before the warm-up counts, the window messages enclose the TIMED Test, and the loads are
// stopped only after it. On false, loads may still be running; end_run stops them.
bool TestStation::run_phase(int phase, int running) {
    const std::string plan = plan_text(options_.loads, running);
    nlohmann::json extras{{"fleet", fleet_fields(phase, running)}};
    extras["fleet"]["plan"] = plan;
    PhaseFigures figures;
    figures.phase = phase;
    figures.plan = plan;
    // Entered before anything starts, so that end_run can complete and print a phase that breaks
    // off.
    phases_.push_back(figures);
    say("phase " + std::to_string(phase) + ": " + plan);
    // Every station of the phase is idle and has said so: they are let go
    // together, and their loads begin within a moment of each other.
    for (StationState& station : stations_) station.last_record = nullptr;
    for (int s = 0; s < running; ++s) {
        StationState& station = stations_[static_cast<size_t>(s)];
        // Set when the start is sent, not when the load reports, so an early end still stops a
        // station that has not answered yet. running is cleared so that only a new report can
        // satisfy phase_running.
        station.in_phase = true;
        station.running = false;
        mailbox_.send(station.rank,
                      {{"kind", "start"}, {"load", station.load}, {"extras", extras}});
    }
    if (running > 0) {
        if (!wait_until([&] { return phase_running(running); })) return false;
        say("all loads running; warm-up " + seconds_text(options_.warmup_s));
        // The warm-up counts from the moment the last load was found running; 2.5 s become
        // 2,500,000,000 ns. With 0 the wait passes at its first poll.
        const int64_t warm_until = monotonic_ns() + static_cast<int64_t>(options_.warmup_s * 1e9);
        if (!wait_until([&] { return monotonic_ns() >= warm_until; })) return false;
    }
    say("TIMED Test");
    tell_window(running, "window_start");
    // Without a load type from the user, the plan itself is recorded as the load.
    const std::string load_type = options_.load_type_given ? options_.load_type : plan;
    set_record_extras(extras);
    const bool quiet = options_.quiet;
    const ActionOutcome outcome = in_own_process([quiet, load_type](RunWatcher& watcher) {
        RunProgress progress(RunProgress::mode_for(stderr, quiet), stderr);
        return run_command("timed", setup_values(), watcher, progress, load_type);
    });
    set_record_extras(nullptr);
    tell_window(running, "window_end");
    // Stored before the outcome is judged, so that a record from a failed TIMED Test still reaches
    // the table.
    phases_.back().timed = parsed(last_record(outcome));
    fail_if_unfinished(outcome);
    // True also when the test went well but a station failed or a signal came while it ran.
    if (failed_) return false;
    if (running == 0) return true;
    say("stopping the loads");
    for (int s = 0; s < running; ++s)
        mailbox_.send(stations_[static_cast<size_t>(s)].rank, {{"kind", "stop"}});
    if (!wait_until([&] { return phase_stopped(); })) return false;
    // The stations' records come with their "stopped" messages, so they can be kept only after the
    // wait.
    keep_station_runs(running);
    return true;
}

void TestStation::tell_window(int running, const char* kind) {
    for (int s = 0; s < running; ++s)
        mailbox_.send(stations_[static_cast<size_t>(s)].rank, {{"kind", kind}});
}

// Called at each poll but prints at most once a second. Running stations are summed by load: two
// of load 1 at 700 and 500 steps/s and one of load 3 at 300 give "load 1 1200 steps/s (2), load 3
// 300 steps/s (1); all 3 stations 1500 steps/s". Nothing is printed while no load runs.
void TestStation::show_live_rates(int64_t now) {
    if (options_.quiet || now < next_live_ns_) return;
    next_live_ns_ = now + second_ns;
    double all = 0.0;
    int stations = 0;
    std::string parts;
    for (const int load : {1, 2, 3}) {
        double rate = 0.0;
        int count = 0;
        for (const StationState& station : stations_) {
            if (!station.running || station.load != load) continue;
            rate += station.per_s;
            ++count;
        }
        if (count == 0) continue;
        char part[96];
        std::snprintf(part, sizeof part, "%sload %d %.0f steps/s (%d)", parts.empty() ? "" : ", ",
                      load, rate, count);
        parts += part;
        all += rate;
        stations += count;
    }
    if (stations == 0) return;
    std::fprintf(stderr, "vexbench-run: now: %s; all %d stations %.0f steps/s\n", parts.c_str(),
                 stations, all);
    std::fflush(stderr);
}

bool TestStation::phase_running(int running) const {
    for (int s = 0; s < running; ++s)
        if (!stations_[static_cast<size_t>(s)].running) return false;
    return true;
}

// Looks at all stations without needing the phase's size, as those that take no part have in_phase
// false.
bool TestStation::phase_stopped() const {
    for (const StationState& station : stations_)
        if (station.in_phase) return false;
    return true;
}

void TestStation::keep_station_runs(int running) {
    for (int s = 0; s < running; ++s) {
        const StationState& station = stations_[static_cast<size_t>(s)];
        phases_.back().stations.push_back(
            StationRun{station.rank, station.host, station.load, station.last_record});
    }
}

// Every load still running is stopped and its record awaited (for a while,
// after a failure), the records gathered into the test station's file, the
// table printed and the stations let go.
int TestStation::end_run() {
    bool any_in_phase = false;
    for (StationState& station : stations_) {
        if (station.in_phase && !lost_.count(station.rank)) {
            any_in_phase = true;
            mailbox_.send(station.rank, {{"kind", "stop"}});
        }
    }
    if (any_in_phase) {
        // After a signal mpirun gives the ranks a second before it kills
        // them: the stations that were sent one stop at once by themselves,
        // and the table is printed from what has come.
        const int64_t deadline =
            monotonic_ns() + (stop_signal() != 0 ? second_ns / 4 : stop_limit_ns);
        // wait_until cannot serve here, because it gives up as soon as failed_ is set, and a
        // failed run still needs its records. A station that falls silent meanwhile is put into
        // lost_ by tend and no longer waited for.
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
        // Reached only when keep_station_runs has added nothing to this phase, so no station is
        // listed twice. last_record was reset when the phase began, so a station that has not
        // answered since is left out.
        for (const StationState& station : stations_)
            if (station.last_record.is_object())
                phases_.back().stations.push_back(
                    StationRun{station.rank, station.host, station.load, station.last_record});
    }
    // Comes after the wait, as late "stopped" messages still add to gathered_. A failure here sets
    // failed_ in time for the exit status below.
    const ActionOutcome appended = append_gathered_records(gathered_);
    if (!appended.all_written()) fail("the test station", problems_of(appended));
    // The table goes to standard output, while all messages go to standard error, so the two can
    // be redirected separately.
    if (!phases_.empty()) std::fputs(fleet_table(run_id_, locks_text_, phases_).c_str(), stdout);
    std::fflush(stdout);

    // MPI_Finalize waits for every rank: only when all of them answer.
    // Otherwise every rank leaves without it, and mpirun, seeing that, ends
    // the job.
    bool whole = lost_.empty() && !mailbox_.broken() && stop_signal() == 0;
    // failed_ plays no part in this: a run refused for its locks, with every station answering,
    // still finalises and returns 1. One station that did not stop before the deadline changes the
    // way out for all.
    for (const StationState& station : stations_) whole = whole && !station.in_phase;
    for (const StationState& station : stations_) {
        // The decision travels with the quit, so that the stations take the same way out as this
        // rank.
        if (lost_.count(station.rank) == 0)
            mailbox_.send(station.rank, {{"kind", "quit"}, {"finalize", whole}});
    }
    // Sends to a rank that is gone never end.
    mailbox_.drain(monotonic_ns() + (whole ? send_limit_ns : second_ns));
    const int status = failed_ ? 1 : 0;
    // Comes after the drain, which gives the quit messages time to leave before this rank waits
    // for the others.
    if (whole) MPI_Finalize();
    return status;
}
