#include "shell/help_viewer.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/console_io.h"
#include "platform/program_path.h"
#include "platform/text_file.h"

// The build passes the data directory of the installation.
#ifndef VEXBENCH_INSTALLED_HELP_DIR
#error "VEXBENCH_INSTALLED_HELP_DIR must name the installed help directory"
#endif

namespace {

// One read takes up to 255 characters of a line, its line end included when
// it fits; a longer line comes in several pieces, each shown on its own row.
constexpr int help_line_room = 256;
constexpr int16_t page_first_row = 4;
constexpr int16_t page_end_row = 22;  // rows 4 to 21: 18 lines a page
constexpr int16_t text_column = 10;
constexpr char form_feed = '\f';

constexpr int path_room = PATH_MAX;

const char* installed_directory_override = nullptr;

// Opens directory/subdirectory/VEXBENCH.HLP; nullptr when the name does not
// fit or the file does not open.
TextFile* open_help_in(const char* directory, const char* subdirectory) {
    if (directory == nullptr || directory[0] == '\0') return nullptr;
    char name[path_room];
    const size_t directory_length = std::strlen(directory);
    const bool needs_slash = directory[directory_length - 1] != '/';
    const size_t length = directory_length + (needs_slash ? 1 : 0) +
                          (subdirectory != nullptr ? std::strlen(subdirectory) + 1 : 0) +
                          std::strlen(help_file_name);
    if (length >= sizeof name) return nullptr;
    std::strcpy(name, directory);
    if (needs_slash) std::strcat(name, "/");
    if (subdirectory != nullptr) {
        std::strcat(name, subdirectory);
        std::strcat(name, "/");
    }
    std::strcat(name, help_file_name);
    return text_open(name, TextMode::read);
}

// The copy in the current directory comes first, so a site can put its own
// help text beside its setup files. A station working in a fresh shared
// directory still has the copy installed with the program: beside the
// executable (also the build tree), in the installation's share/vexbench
// next to its bin, or in the data directory the program was built for.
TextFile* open_help_file() {
    if (TextFile* file = text_open(help_file_name, TextMode::read)) return file;
    char directory[path_room];
    if (program_directory(directory, sizeof directory)) {
        if (TextFile* file = open_help_in(directory, nullptr)) return file;
        if (TextFile* file = open_help_in(directory, "../share/vexbench")) return file;
    }
    const char* installed = installed_directory_override != nullptr ? installed_directory_override
                                                                    : VEXBENCH_INSTALLED_HELP_DIR;
    return open_help_in(installed, nullptr);
}

}  // namespace

void set_installed_help_directory(const char* directory) {
    installed_directory_override = directory;
}

ActionOutcome show_help() {
    ActionOutcome outcome;
    clear_screen();
    show_at(2, 10, title_line);

    TextFile* file = open_help_file();
    if (file == nullptr) {
        show_message(outcome, 4, 10, "Cannot find ", help_file_name);
        pause_at(6, 10, "Press key to continue.", "");
        outcome.result = 1;
        return outcome;
    }

    char line[help_line_room];
    for (;;) {
        clear_window(page_first_row, text_column, page_end_row, 79);
        bool read_failed = false;
        for (int16_t row = page_first_row; row < page_end_row;) {
            if (!text_read_line(file, line, help_line_room)) {
                read_failed = true;  // end of the text, or a read error: both end the display
                break;
            }
            if (line[0] == form_feed) break;  // a page break, not shown
            // The line end goes out too; it only moves the cursor, and the
            // next line is placed by row and column anyway. A long line on the
            // page's last row wraps down to the bottom row of the screen, and
            // there the line end would scroll the whole screen up, title and
            // page with it: there it is left out.
            const size_t length = std::strlen(line);
            const bool has_end = length > 0 && line[length - 1] == '\n';
            if (has_end) line[length - 1] = '\0';
            show_at(row, text_column, line);
            if (has_end && console_device().cursor_row() < screen_rows - 1) show_text("\n");
            ++row;
        }
        // A page that ended after its eighteenth line or at a page break has
        // not met the end yet, even when nothing follows: the next page
        // comes up empty with the closing prompt.
        if (read_failed || text_at_end(file)) {
            text_close(file);
            pause_at(23, 7, "==> Press any key to see main menu.", "");
            return outcome;
        }
        pause_at(23, 7, "==> Press any key for next page.", "");
    }
}
