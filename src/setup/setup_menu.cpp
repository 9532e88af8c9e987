#include "setup/setup_menu.h"

#include <cstdint>

#include "console/console.h"
#include "console/console_io.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"

namespace {

constexpr const char* menu_keys = "0123456789ABSM";
constexpr int16_t first_item_row = 5;
constexpr int16_t item_column = 6;
constexpr int value_column = 38;

}  // namespace

char setup_menu_screen() {
    clear_screen();
    show_at(1, 10, "====  QUORVEX Labs LAN Setup Menu  ====");
    show_at(3, 10, "This setup has ");
    print_formatted("%sbeen saved in %s.", setup_saved == 0 ? "NOT " : "", setup_file_name);
    // Every label is 32 characters long, so the values line up at column 38.
    // A value holds up to 79 characters, more than the 42 columns left on its
    // row: it is shown up to the right edge, where the console would wrap it
    // onto the next item's row.
    for (int i = 0; i < setup_item_count; ++i) {
        char shown[screen_columns - value_column + 1];
        copy_text(shown, sizeof shown, setup_table[i].value);
        show_pair_at(static_cast<int16_t>(first_item_row + i), item_column, setup_table[i].label,
                     shown);
    }
    show_at(18, item_column, "S   Save parameters on disk");
    show_at(19, item_column, "M   Main menu");
    show_at(21, 10, "Please select an item: ");
    return get_choice(menu_keys);
}

ActionOutcome setup_menu() {
    ActionOutcome outcome;
    for (;;) {
        const char key = setup_menu_screen();
        if (key == 'M') return outcome;
        if (key == 'S') {
            // A failure has been shown by save_setup; the next screen still
            // says NOT saved.
            outcome.add(save_setup());
            continue;
        }
        SetupItem* item = find_setup_item(key);
        if (item == nullptr) continue;
        show_at(21, 10, "Enter a new value and then press Return.");
        show_at(23, item_column, item->label);
        // The typed text appears behind the label, from column 38; the line
        // editor takes no more than the value holds. When the input ends
        // before anything is typed (Ctrl-D on the empty line) it leaves the
        // value as it was, and the edit goes on like any other.
        input_line(item->value, setup_value_room - 1);
        // One edit can change what other items mean (the TIMED sizes decide
        // record_sizes), so the whole table is normalised, and the table no
        // longer matches the setup file, even when the same text was typed.
        normalize_setup();
        setup_saved = 0;
    }
}
