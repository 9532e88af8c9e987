#include "shell/driver.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_io.h"
#include "platform/system.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/actions.h"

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

// The results of the last action that did not reach their files and that its
// own screens did not name (a report or record file that did not open is
// passed over there; a load's or the build's record has no row of its own):
// the main menu names them on its rows 20 and 21 when it is drawn again.
std::vector<WrittenFile> unsaid;

void note_unsaid(const ActionOutcome& outcome) {
    unsaid.clear();
    for (const WrittenFile& file : outcome.files) {
        if (file.written == Written::whole) continue;
        bool said = false;
        for (const std::string& message : outcome.messages)
            said = said || message == failure_words(Written::not_opened) + file.name ||
                   message == failure_words(Written::not_whole) + file.name;
        if (!said) unsaid.push_back(file);
    }
}

// "Cannot open: " and the names of the files that did not open, "Cannot
// write: " and those that took the result only in part, a row each, as the
// program says it where an action has a row for it.
void show_unsaid() {
    int16_t row = 20;
    for (const Written kind : {Written::not_opened, Written::not_whole}) {
        std::string names;
        std::vector<std::string> named;
        for (const WrittenFile& file : unsaid) {
            if (file.written != kind) continue;
            bool again = false;
            for (const std::string& name : named) again = again || name == file.name;
            if (again) continue;
            named.push_back(file.name);
            names += (names.empty() ? "" : ", ") + file.name;
        }
        if (names.empty()) continue;
        char text[screen_columns - 10 + 1];
        std::snprintf(text, sizeof text, "%s%s", failure_words(kind), names.c_str());
        show_at(row++, 10, text);
    }
}

// The main menu's keys: every action's, and X.
const char* menu_keys() {
    static char keys[16] = "";
    if (keys[0] == '\0') {
        size_t count = 0;
        for (const ProgramAction& action : program_actions()) keys[count++] = action.key;
        keys[count++] = 'X';
        keys[count] = '\0';
    }
    return keys;
}

}  // namespace

char main_menu() {
    // Room for the longest value or file name (79 characters) and its frame.
    char text[setup_value_room + 32];
    const SetupValues& setup = setup_values();

    clear_screen();
    show_at(1, 10, title_line);
    show_pair_at(3, 10, "LAN name: ", setup.lan_name);
    show_at(5, 10, "1.  Network Speed Load");
    std::snprintf(text, sizeof text, "  (%s)", setup_text(SetupItemId::disk_size));
    show_pair_at(6, 10, "2.  Hard Disk Access Load", text);
    show_at(7, 10, "3.  Data Base Simulation Load");
    std::snprintf(text, sizeof text, "  (%d levels)", setup.data_base_depth);
    show_pair_at(9, 10, "B   Build Data Base Simulation Files", text);
    show_at(11, 10, "D   Describe test procedures  (HELP)");
    show_at(12, 10, "T   TIMED Test  (NOTE: Start load stations first)");
    // Item 3's text, shown as its two parts.
    const char* sizes = setup_text(SetupItemId::timed_sizes);
    std::snprintf(text, sizeof text, "%.*s", setup.timed_size_text_length,
                  sizes + setup.timed_size_text_at);
    show_pair_at(13, 15, "File    size: ", text);
    show_pair_at(14, 15, "Record sizes: ", sizes + setup.record_sizes_text_at);
    show_at(16, 10, "L   Load setup options");
    std::snprintf(text, sizeof text, "  (%ssaved in %s)", setup_saved == 0 ? "NOT " : "",
                  setup_file_name);
    show_pair_at(17, 10, "S   Setup options", text);
    show_at(19, 10, "X   Exit to DOS");
    show_unsaid();
    show_at(22, 10, "Please select an item: ");
    return get_choice(menu_keys());
}

int run_program(int argument_count) {
    if (system_version().major < 3) {
        clear_screen();
        show_at(6, 10, version_refusal);
        return 1;
    }
    if (argument_count == 1) show_banner();
    load_setup();
    for (;;) {
        const char key = main_menu();
        if (key == 'X') {
            if (exit_path()) return 0;
            continue;
        }
        // Every action has shown what became of it on its own screens, but
        // for results that it passed over without a row.
        const ProgramAction* action = action_of_key(key);
        if (action != nullptr) note_unsaid(action->run(setup_values()));
    }
}
