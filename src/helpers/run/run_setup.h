// Where vexbench-run works and with which setup: the directory it changes
// into, the setup file it reads as the program reads one, and the items that
// its command line overrides.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SetupChoice {
    std::string directory;                            // empty: the current directory
    std::string setup_file;                           // empty: VEXBENCH.ARG in the directory
    std::vector<std::pair<char, std::string>> items;  // --set, in their order, values in Latin-1
};

// A text of the command line in the program's 8-bit characters: UTF-8 is
// taken to Latin-1 when every character has a place there; a text that is
// not UTF-8 is taken as Latin-1 already. False when it holds a character
// that Latin-1 does not have.
bool latin1_text(const std::string& text, std::string& latin1);

// ITEM=VALUE of --set: the item's key (0-9, A, B, either case) and a value of
// at most 79 characters. "" or what is wrong with it.
std::string parse_setup_item(const std::string& text, char& key, std::string& value);

// Enters the directory, reads the setup (the named file is read from where
// the runner was started, before it enters the directory), puts in the
// items of --set and normalises the whole table as the program does after
// reading its file. "" or why the setup cannot be had.
std::string prepare_setup(const SetupChoice& choice);
