#include "helpers/run/run_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"
#include "setup/setup_limits.h"
#include "setup/setup_table.h"

bool latin1_text(const std::string& text, std::string& latin1) {
    std::string converted;
    bool utf8 = true, too_wide = false;
    for (size_t i = 0; i < text.size() && utf8;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            converted += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The lead byte says how many continuation bytes follow.
        size_t more = 0;
        unsigned long code = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            code = lead & 0x07;
        }
        if (more == 0 || i + more >= text.size()) {
            utf8 = false;
            break;
        }
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) utf8 = false;
            code = code << 6 | (next & 0x3F);
        }
        // An overlong form is no UTF-8 either.
        constexpr unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more]) utf8 = false;
        if (code > 0xFF) too_wide = true;
        converted += static_cast<char>(code & 0xFF);
        i += more + 1;
    }
    if (!utf8) {
        latin1 = text;
        return true;
    }
    latin1 = converted;
    return !too_wide;
}

std::string parse_setup_item(const std::string& text, char& key, std::string& value) {
    if (text.size() < 2 || text[1] != '=')
        return "--set takes ITEM=VALUE, ITEM one of 0-9, A and B";
    key = text[0];
    if (key >= 'a' && key <= 'b') key = static_cast<char>(key - 'a' + 'A');
    if (find_setup_item(key) == nullptr)
        return std::string("--set: no setup item ") + text[0] + " (items are 0-9, A and B)";
    if (!latin1_text(text.substr(2), value))
        return std::string("--set ") + key +
               ": the value holds a character that the program cannot hold";
    if (value.size() > static_cast<size_t>(setup_value_room - 1))
        return std::string("--set ") + key + ": a value holds at most " +
               std::to_string(setup_value_room - 1) + " characters";
    return "";
}

namespace {

std::string enter(const std::string& directory) {
    if (directory.empty() || chdir(directory.c_str()) == 0) return "";
    return "cannot work in " + directory + ": " + std::strerror(errno);
}

}  // namespace

std::string prepare_setup(const SetupChoice& choice) {
    if (choice.setup_file.empty()) {
        const std::string problem = enter(choice.directory);
        if (!problem.empty()) return problem;
        // No setup file is the program's first start: the defaults.
        load_setup();
    } else {
        if (choice.setup_file.size() > static_cast<size_t>(setup_value_room - 1))
            return "the setup file's name is longer than " + std::to_string(setup_value_room - 1) +
                   " characters";
        copy_text(setup_file_name, setup_value_room, choice.setup_file.c_str());
        load_setup();
        // The program says nothing of a setup file that does not open; a
        // file named on the command line is meant to be read.
        if (setup_saved == 0) return "cannot read the setup file " + choice.setup_file;
        const std::string problem = enter(choice.directory);
        if (!problem.empty()) return problem;
    }
    for (const auto& [key, value] : choice.items) {
        copy_text(setup_value(key), setup_value_room, value.c_str());
    }
    normalize_setup();
    return "";
}
