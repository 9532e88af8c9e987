/*
 * Runs a program action on a RunConsole instead of the terminal. run_command finds the action by
 * its words and passes it to run_action, which gives the console its line, installs it for the
 * length of the call and then ends the progress.
 */
#include "helpers/run/run_actions.h"

#include "console/console_io.h"

namespace {

// The runner's console stands in for the terminal while the action runs.
class ConsoleInstalled {
  public:
    explicit ConsoleInstalled(RunConsole& console) { set_console_device(&console); }
    ~ConsoleInstalled() { set_console_device(nullptr); }
    ConsoleInstalled(const ConsoleInstalled&) = delete;
    ConsoleInstalled& operator=(const ConsoleInstalled&) = delete;
};

}  // namespace

ActionOutcome run_action(const ProgramAction& action, const SetupValues& setup, RunWatcher& watcher,
                         RunProgress& progress, const std::string& line) {
    RunConsole console(watcher, progress);
    console.type_line(line);
    ActionOutcome outcome;
    {
        // The inner scope takes the console out again before it is destroyed, also when the action
        // throws.
        ConsoleInstalled installed(console);
        outcome = action.run(setup);
    }
    progress.end();
    return outcome;
}

ActionOutcome run_command(const char* command, const SetupValues& setup, RunWatcher& watcher,
                          RunProgress& progress, const std::string& line) {
    return run_action(*action_of_command(command), setup, watcher, progress, line);
}
