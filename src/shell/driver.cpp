#include "shell/driver.h"

#include <cstdio>

#include "console/console.h"
#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/system.h"
#include "platform/text.h"
#include "setup/setup_menu.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/help_viewer.h"
#include "timed/timed_action.h"

namespace {

// The start banner's line about the program, at row 8 from column 10.
constexpr const char* banner_notice =
    "Times file access on a LAN server while other stations load it.";

void show_banner() {
    clear_screen();
    show_at(6, 20, "Quorvex LAN Program");
    show_at(8, 10, banner_notice);
    pause_at(12, 10, "Press any key for the main menu.", "");
}

// The actions that return to the main menu, each with the arguments it takes
// from the setup table. Their results are not looked at: every action shows
// its own failures on its own screen.
void start_network_speed_load() {
    network_speed_load();
}
void start_disk_access_load() {
    disk_access_load(parse_size(setup_value('4')));
}
void start_data_base_load() {
    data_base_load(setup_value('7'), setup_value('8'));
}
void start_data_base_build() {
    build_data_base(setup_value('7'), setup_value('8'), data_base_depth(setup_value('5')));
}
void start_timed_test() {
    timed_test(timed_file_size(setup_value('3')), setup_value('6'));
}

struct MenuAction {
    char key;
    void (*run)();
};

constexpr MenuAction menu_actions[] = {
    {'1', start_network_speed_load},
    {'2', start_disk_access_load},
    {'3', start_data_base_load},
    {'B', start_data_base_build},
    {'D', show_help},
    {'T', start_timed_test},
    {'S', setup_menu},
};

void run_action(char key) {
    for (const MenuAction& action : menu_actions) {
        if (action.key == key) {
            action.run();
            return;
        }
    }
}

// The setup file screen. The typed name replaces the current one and the
// setup is then loaded from it. When the input ends before anything is typed
// (Ctrl-D on the empty line) the line editor leaves the name as it was, and
// the setup is loaded from that name again.
void setup_file_screen() {
    clear_screen();
    show_at(2, 10, title_line);
    show_pair_at(8, 10, "Current setup file name: ", setup_file_name);
    show_at(10, 10, "Enter setup file name  : ");
    input_line(setup_file_name, setup_value_room - 1);
    upper_case(setup_file_name);
}

// The exit path. True when the program is to end; false to go back to the
// main menu with the values as they are.
bool exit_path() {
    clear_screen();
    if (setup_saved != 0) return true;
    show_at(2, 10, title_line);
    show_at(6, 10, "The current setup parameters have NOT been saved.");
    show_at(10, 10, "M.  Return to the main menu");
    show_at(12, 10, "S.  Save parameters and exit to DOS");
    show_at(14, 10, "X.  Exit to DOS and DO NOT save");
    show_at(18, 10, "Please select an item: ");
    const char key = get_choice("MSX");
    if (key == 'M') return false;
    // A failed save has shown its message and waited for a key; the program
    // ends all the same, as the operator asked to leave.
    if (key == 'S') save_setup();
    clear_screen();
    return true;
}

}  // namespace

char main_menu() {
    // Room for the longest value or file name (79 characters) and its frame.
    char text[setup_value_room + 32];
    char token[size_text_room];

    clear_screen();
    show_at(1, 10, title_line);
    show_pair_at(3, 10, "LAN name: ", setup_value('1'));
    show_at(5, 10, "1.  Network Speed Load");
    std::snprintf(text, sizeof text, "  (%s)", setup_value('4'));
    show_pair_at(6, 10, "2.  Hard Disk Access Load", text);
    show_at(7, 10, "3.  Data Base Simulation Load");
    std::snprintf(text, sizeof text, "  (%d levels)", data_base_depth(setup_value('5')));
    show_pair_at(9, 10, "B   Build Data Base Simulation Files", text);
    show_at(11, 10, "D   Describe test procedures  (HELP)");
    show_at(12, 10, "T   TIMED Test  (NOTE: Start load stations first)");
    const char* record_sizes_text = next_size_token(token, setup_value('3'));
    while (*record_sizes_text == ' ') ++record_sizes_text;
    show_pair_at(13, 15, "File    size: ", token);
    show_pair_at(14, 15, "Record sizes: ", record_sizes_text);
    show_at(16, 10, "L   Load setup options");
    std::snprintf(text, sizeof text, "  (%ssaved in %s)", setup_saved == 0 ? "NOT " : "",
                  setup_file_name);
    show_pair_at(17, 10, "S   Setup options", text);
    show_at(19, 10, "X   Exit to DOS");
    show_at(22, 10, "Please select an item: ");
    return get_choice("123BDTLSX");
}

int run_program(int argument_count) {
    if (system_version().major < 3) {
        clear_screen();
        show_at(6, 10, version_refusal);
        return 1;
    }
    if (argument_count == 1) show_banner();
    for (;;) {
        load_setup();
        for (;;) {
            const char key = main_menu();
            if (key == 'L') {
                setup_file_screen();
                break;
            } else if (key == 'X') {
                if (exit_path()) return 0;
            } else {
                run_action(key);
            }
        }
    }
}
