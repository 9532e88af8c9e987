// The program's actions, in the one table that both the main menu and
// vexbench-run go through: each entry is the key that starts it from the
// main menu, the words that start it from vexbench-run's command line, and
// the function that runs it on the setup's values. An action added here is
// on the menu's keys and, when it has command words, on vexbench-run's.
#pragma once

#include <span>

#include "console/action_outcome.h"
#include "setup/setup_values.h"

// What an action is to someone who starts it without a screen: a load runs
// until it is told to stop, a build or a TIMED Test runs to its end, and
// the rest need an operator at the screen.
enum class ActionKind { load, build, timed, at_the_screen };

struct ProgramAction {
    char key;             // its key on the main menu
    const char* command;  // vexbench-run's words ("load 2"); nullptr: the screen only
    const char* name;     // as the main menu names it
    ActionKind kind;
    ActionOutcome (*run)(const SetupValues& setup);
};

std::span<const ProgramAction> program_actions();
// The action of a main menu key, or nullptr.
const ProgramAction* action_of_key(char key);
// The action of vexbench-run's words, or nullptr.
const ProgramAction* action_of_command(const char* command);

// Main menu key L: asks for the name of another setup file and loads the
// setup from it.
ActionOutcome load_other_setup(const SetupValues& setup);
