// The program's actions as vexbench-run drives them: the entries of the
// program's table of actions, the very functions the main menu calls, on
// the runner's console in place of the terminal.
#pragma once

#include <string>

#include "console/action_outcome.h"
#include "helpers/run/run_console.h"
#include "setup/setup_values.h"
#include "shell/actions.h"

// Runs the action on the runner's console. A load runs until the watcher
// says stop; it is then ended as ESC and N end it (its work file deleted,
// its run's record appended). `line` answers a question for a line (the
// TIMED Test's type of load).
ActionOutcome run_action(const ProgramAction& action, const SetupValues& setup, RunWatcher& watcher,
                         RunProgress& progress, const std::string& line = std::string());

// The same for an action named by vexbench-run's words ("load 2"), which
// must be in the table.
ActionOutcome run_command(const char* command, const SetupValues& setup, RunWatcher& watcher,
                          RunProgress& progress, const std::string& line = std::string());
