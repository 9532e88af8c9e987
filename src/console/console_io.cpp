#include "console/console_io.h"

#include <algorithm>

#include "console/memory_console.h"

namespace {

// Until a device is installed, output goes to an in-memory grid. A key wanted
// from it ends the process with a message showing that screen, as with any
// memory console that has no key scripted: there is no keyboard to wait for,
// and ending clearly beats hanging.
MemoryConsole& default_device() {
    static MemoryConsole device;
    return device;
}

constexpr int ctrl_d = 4;
constexpr int ctrl_z = 26;
constexpr int line_feed = 10;
constexpr int delete_code = 127;

// The longest line the editor collects; callers ask for 79 characters.
constexpr int longest_line = 255;

// Takes the last character off the screen: the cursor goes back one cell (to
// the end of the row above when the character wrapped) and the cell is blanked.
void erase_last(ConsoleDevice& device) {
    int row = device.cursor_row();
    int column = device.cursor_column() - 1;
    if (column < 0) {
        if (row == 0) return;
        --row;
        column = screen_columns - 1;
    }
    device.move_cursor(row, column);
    device.write_text(" ", 1);
    device.move_cursor(row, column);
}

}  // namespace

ConsoleDevice& console_device() {
    ConsoleDevice* installed = installed_console_device();
    return installed != nullptr ? *installed : default_device();
}

void set_console_device(ConsoleDevice* device) {
    set_installed_console_device(device);
}

int get_key() {
    return console_device().get_key();
}

int key_waiting() {
    return console_device().key_waiting() ? 1 : 0;
}

bool input_line(char* buffer, int room) {
    ConsoleDevice& device = console_device();
    room = std::clamp(room, 0, longest_line);
    char line[longest_line + 1];
    int length = 0;
    // The prompt must be on the screen before the wait; the device also
    // shows each echo before it waits for the next key.
    device.flush();
    // A device that answers for the operator types its line at once, as
    // the keys would have put it on the screen.
    if (const char* answer = device.answer_line()) {
        while (answer[length] != '\0' && length < room) {
            line[length] = answer[length];
            ++length;
        }
        device.write_text(line, static_cast<size_t>(length));
        std::copy(line, line + length, buffer);
        buffer[length] = '\0';
        return true;
    }
    for (;;) {
        int code = device.get_key();
        if (code == key::extended) {
            // A function or cursor key edits nothing; its second code goes too.
            code = device.get_key();
            if (code != key::end_of_input) continue;
        }
        if (code == key::enter || code == line_feed) break;
        if (code == key::end_of_input || code == ctrl_d || code == ctrl_z) {
            if (length == 0) return false;
            // Once something is typed, only the end of the input ends the line
            // early; Ctrl-D and Ctrl-Z are then ignored like other controls.
            if (code == key::end_of_input) break;
            continue;
        }
        if (code == key::backspace || code == delete_code) {
            if (length > 0) {
                --length;
                erase_last(device);
            }
            continue;
        }
        if (code >= ' ' && code <= 255 && code != delete_code && length < room) {
            line[length++] = static_cast<char>(code);
            device.write_text(&line[length - 1], 1);
        }
    }
    std::copy(line, line + length, buffer);
    buffer[length] = '\0';
    return true;
}
