// The test station of a fleet run (rank 0): it lets the load stations go
// together, runs the build and the TIMED Test in processes of their own,
// hears every station the while, gathers their records into its precise
// result file and prints the closing table.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "console/action_outcome.h"
#include "helpers/run/action_process.h"
#include "helpers/run/fleet_locks.h"
#include "helpers/run/fleet_plan.h"
#include "helpers/run/fleet_report.h"
#include "helpers/run/mailbox.h"
#include "helpers/run/run_setup.h"

class TestStation {
  public:
    TestStation(int size, const FleetOptions& options);
    // The station's part of the run; the run's exit status.
    int run(const SetupChoice& setup);

  private:
    struct StationState {
        int rank = 0;
        std::string host = "?";
        std::string directory;
        std::string direct_refusal;  // why its loads 1 and 2 cannot use --cache direct
        int load = 0;
        bool hello = false;
        bool answered_where = false;
        bool shares_directory = false;  // its records are in this station's file already
        bool in_phase = false;          // started in this phase and not yet stopped
        bool running = false;           // its steps have begun
        int64_t heard_ns = 0;
        nlohmann::json last_record;
        // The load's steps as the station last said them, and its rate
        // since the word before.
        int64_t steps = 0;
        int64_t steps_ns = 0;
        double per_s = 0.0;
        // Its part of the lock check.
        bool probe_raised = false;
        bool probe_tried = false;
        StationLocks locks;
    };

    void say(const std::string& text);
    void fail(const std::string& who, const std::vector<std::string>& messages);
    std::string station_name(const StationState& station) const;
    StationState* station_of(int rank);
    void tend(int64_t now);
    void handle(int from, const nlohmann::json& message, int64_t now);
    bool wait_until(const std::function<bool()>& condition);
    // Whether every load station has come as far as the flag says.
    bool all_stations(bool StationState::*flag) const;
    // Which stations work in this station's directory, asked with a mark
    // of this station's in it.
    bool find_shared_directories();
    // Whether byte-range locks exclude between the stations; false when they
    // do not and the run would build or load the data base, unless forced.
    bool check_locks();
    bool runs_the_data_base() const;
    // The fleet's fields of every record of the run.
    nlohmann::json fleet_fields(int phase, int load_stations) const;
    ActionOutcome in_own_process(const ActionProcess::Action& action);
    // The test station's own action came to nothing it could use: the run fails.
    void fail_if_unfinished(const ActionOutcome& outcome);
    bool data_base_missing() const;
    bool build_when_needed();
    bool run_phase(int phase, int running);
    bool phase_running(int running) const;
    bool phase_stopped() const;
    void keep_station_runs(int running);
    int end_run();
    // Once a second while loads run: the rate of each load type across the
    // stations and of all of them.
    void show_live_rates(int64_t now);
    // Tells the running stations that the TIMED Test's window opens or closes.
    void tell_window(int running, const char* kind);

    const FleetOptions& options_;
    std::vector<StationState> stations_;
    std::string run_id_;
    LockProbeFile own_probe_;
    nlohmann::json locks_;  // the lock check's verdict, in the records
    std::string locks_text_;
    Mailbox mailbox_;
    int64_t alive_sent_ns_ = 0;
    bool failed_ = false;
    bool broken_said_ = false;
    bool signal_said_ = false;
    std::set<int> lost_;
    std::vector<std::string> gathered_;
    std::vector<PhaseFigures> phases_;
    int64_t next_live_ns_ = 0;
};
