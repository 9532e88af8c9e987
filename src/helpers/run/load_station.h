// A load station of a fleet run (ranks 1 to N-1): it waits for the test
// station's word, runs its load in a process of its own while it goes on
// talking, and hands back the load's outcome, its records with it. The
// station appends its records to its own precise result file as the program
// does; the test station appends them to its own as well unless the two
// work in one directory.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "helpers/run/action_process.h"
#include "helpers/run/fleet_locks.h"
#include "helpers/run/mailbox.h"
#include "helpers/run/run_setup.h"

class LoadStation {
  public:
    explicit LoadStation(int rank) : rank_(rank) {}
    // The station's part of the run; its exit status.
    int run(const SetupChoice& setup);

  private:
    void say_alive(int64_t now);
    bool wait_for_test_station(nlohmann::json& message);
    void answer_where(const nlohmann::json& message);
    // The station's part of the lock check across the stations.
    void answer_lock_check(const std::string& kind, const nlohmann::json& message);
    void say_lost();
    bool stop_due(int64_t now);
    void run_load_phase(const nlohmann::json& start);
    int leave(int status);

    int rank_;
    Mailbox mailbox_;
    int64_t heard_ns_ = 0;
    int64_t alive_sent_ns_ = 0;
    bool stop_seen_ = false;
    bool quit_seen_ = false;
    bool finalize_ = true;
    bool lost_ = false;
    // The load's process while it runs.
    ActionProcess* process_ = nullptr;
    LockProbeFile probe_;
};
