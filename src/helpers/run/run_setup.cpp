/*
 * Checks one override from the command line and brings the global setup table into the state a run
 * starts with. Both functions report through the string they return, empty meaning success. Later
 * sources overwrite earlier ones: the file or the defaults first, then the overrides, then one
 * normalisation over the whole table. An error return can leave the working directory or the table
 * already changed.
 */
#include "helpers/run/run_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/latin1_text.h"
#include "platform/text.h"
#include "results/precise_results.h"
#include "setup/reading_notes.h"
#include "setup/setup_limits.h"
#include "setup/setup_table.h"

std::string parse_setup_item(const std::string& text, char& key, std::string& value) {
    if (text.size() < 2 || text[1] != '=')
        return "--set takes ITEM=VALUE, ITEM one of 0-9, A and B";
    key = text[0];
    // Only a and b are folded to capitals, so "a=5" comes back with key A; any other character
    // goes to the lookup as typed.
    if (key >= 'a' && key <= 'b') key = static_cast<char>(key - 'a' + 'A');
    if (find_setup_item(key) == nullptr)
        return std::string("--set: no setup item ") + text[0] + " (items are 0-9, A and B)";
    if (!latin1_text(text.substr(2), value))
        return std::string("--set ") + key +
               ": the value holds a character that the program cannot hold";
    // Measured after the conversion to Latin-1, where a character is one byte; the last byte of
    // the room is for the terminating zero.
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

std::string prepare_setup(const SetupChoice& choice, std::vector<std::string>* notes) {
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
    // An item given twice is written twice, so its last value wins.
    for (const auto& [key, value] : choice.items) {
        copy_text(setup_value(key), setup_value_room, value.c_str());
    }
    normalize_setup();
    if (notes != nullptr) {
        for (const auto& [key, value] : choice.items) {
            const SetupItem* item = find_setup_item(key);
            if (item == nullptr) continue;
            const auto id = static_cast<SetupItemId>(item - setup_table);
            std::string line;
            // The rules are given the value as it was typed, not the table's, which
            // normalize_setup may have changed by now.
            for (const std::string& note : reading_notes(id, value.c_str()))
                line += (line.empty() ? "" : "; ") + note;
            if (!line.empty())
                notes->push_back("--set " + std::string(1, key) + "=" +
                                 utf8_of_latin1(value.c_str()) + ": " +
                                 utf8_of_latin1(line.c_str()));
        }
    }
    return "";
}
