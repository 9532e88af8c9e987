// Where vexbench-run works and with which setup: the directory it changes
// into, the setup file it reads as the program reads one, and the items that
// its command line overrides.
#pragma once

#include <string>
#include <utility>
#include <vector>

// latin1_text, which takes the values of --set to the program's characters,
// is the command-line library's, shared by the helper programs.
#include "helpers/command_line/printable_text.h"

struct SetupChoice {
    std::string directory;                            // empty: the current directory
    std::string setup_file;                           // empty: VEXBENCH.ARG in the directory
    std::vector<std::pair<char, std::string>> items;  // --set, in their order, values in Latin-1
};

// ITEM=VALUE of --set: the item's key (0-9, A, B, either case) and a value of
// at most 79 characters. "" or what is wrong with it.
std::string parse_setup_item(const std::string& text, char& key, std::string& value);

// Enters the directory, reads the setup (the named file is read from where
// the runner was started, before it enters the directory), puts in the
// items of --set and normalises the whole table as the program does after
// reading its file. "" or why the setup cannot be had. `notes` gets a line
// for each item of --set whose value the rules read as something else than
// it says ("--set 3=70000: the file size is read as ... : ..."), in UTF-8.
std::string prepare_setup(const SetupChoice& choice, std::vector<std::string>* notes = nullptr);
