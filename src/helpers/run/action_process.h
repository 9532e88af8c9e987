// An action of a fleet's station in a process of its own, forked from the
// station's rank: the rank talks to the others over Open MPI, the process
// runs the load, the build or the TIMED Test and nothing else.
//
// A process that has called MPI_Init keeps threads of the library's, and a
// second thread in a process makes every file call of it dearer: the kernel
// then takes a reference on the open file for each call (measured here: a
// 1025-byte read from the page cache with its seek, 461 ns in a process of
// one thread, 588 ns beside one idle thread). The action's process has one
// thread and makes no MPI call; it is told to stop through a flag in memory
// it shares with the rank, which its console reads every few milliseconds
// at no cost to a step, and hands its outcome back through a pipe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "console/action_outcome.h"
#include "helpers/run/run_console.h"

class ActionProcess {
  public:
    using Action = std::function<ActionOutcome(RunWatcher& watcher)>;

    ActionProcess() = default;
    // A process still running is stopped and, when it does not end within
    // seconds, killed.
    ~ActionProcess();
    ActionProcess(const ActionProcess&) = delete;
    ActionProcess& operator=(const ActionProcess&) = delete;

    // Starts the action in a new process. False when none could be made
    // (the reason in `problem`).
    bool start(const Action& action, std::string& problem);
    // Ends a load's run as ESC and N do, at the process's next look.
    void stop();
    // Whether the load's steps have begun.
    bool started() const;
    // The measurement window of a fleet run: the load's figures from the
    // open to the close go into its record beside the whole run's.
    void open_window();
    void close_window();
    // The load's steps so far (as of its last look, a few milliseconds ago).
    int64_t steps() const;
    // A warning the action raised since the last look (Latin-1, as its
    // screen shows it); false when none.
    bool take_warning(std::string& text);
    // What has come of the process, without waiting: true once it has
    // ended, with its outcome (a process that ended without handing one
    // back failed, and its message says how it ended).
    bool finished(ActionOutcome& outcome);
    bool running() const { return pid_ > 0; }
    // The process, while it runs.
    pid_t pid() const { return pid_; }

    struct Shared;

  private:
    // What the process has written to the pipe so far, without waiting.
    void take_from_pipe();
    void reap(int status, ActionOutcome& outcome);
    void remove_left_work_files();

    pid_t pid_ = -1;
    int from_child_ = -1;
    Shared* shared_ = nullptr;
    std::string received_;
    bool pipe_closed_ = false;
};
