#include "shell/actions.h"

#include <cstring>

#include "console/console.h"
#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "setup/setup_menu.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/help_viewer.h"
#include "timed/timed_action.h"

namespace {

ActionOutcome help(const SetupValues&) {
    return show_help();
}

ActionOutcome setup_options(const SetupValues&) {
    return setup_menu();
}

// The table, in the order of the main menu.
constexpr ProgramAction actions[] = {
    {'1', "load 1", "Network Speed Load", ActionKind::load, network_speed_load},
    {'2', "load 2", "Hard Disk Access Load", ActionKind::load, disk_access_load},
    {'3', "load 3", "Data Base Simulation Load", ActionKind::load, data_base_load},
    {'B', "build", "Build Data Base Simulation Files", ActionKind::build, build_data_base},
    {'D', nullptr, "Describe test procedures", ActionKind::at_the_screen, help},
    {'T', "timed", "TIMED Test", ActionKind::timed, timed_test},
    {'L', nullptr, "Load setup options", ActionKind::at_the_screen, load_other_setup},
    {'S', nullptr, "Setup options", ActionKind::at_the_screen, setup_options},
};

}  // namespace

std::span<const ProgramAction> program_actions() {
    return actions;
}

const ProgramAction* action_of_key(char key) {
    for (const ProgramAction& action : actions) {
        if (action.key == key) return &action;
    }
    return nullptr;
}

const ProgramAction* action_of_command(const char* command) {
    for (const ProgramAction& action : actions) {
        if (action.command != nullptr && std::strcmp(action.command, command) == 0) return &action;
    }
    return nullptr;
}

// The setup file screen. The typed name replaces the current one and the
// setup is then loaded from it. When the input ends before anything is typed
// (Ctrl-D on the empty line) the line editor leaves the name as it was, and
// the setup is loaded from that name again.
ActionOutcome load_other_setup(const SetupValues&) {
    clear_screen();
    show_at(2, 10, title_line);
    show_pair_at(8, 10, "Current setup file name: ", setup_file_name);
    show_at(10, 10, "Enter setup file name  : ");
    input_line(setup_file_name, setup_value_room - 1);
    upper_case(setup_file_name);
    return load_setup();
}
