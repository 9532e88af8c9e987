// The twelve setup parameters, the setup file and whether they are saved.
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "setup/setup_limits.h"
#include "setup/setup_values.h"

constexpr int setup_item_count = 12;

// How an item's value is brought into its one written form and what it then
// stands for (nullptr: it stays as typed, and stands for itself).
using SetupRule = void (*)(char* value, SetupValues& values);

struct SetupItem {
    const char* label;  // 32 characters; the first is the item's menu key
    char value[setup_value_room];
    SetupRule rule;
};

extern SetupItem setup_table[setup_item_count];
extern char (&setup_file_name)[setup_value_room];
extern int16_t setup_saved;

// The item by name, and its text.
SetupItem& setup_item(SetupItemId id);
char* setup_text(SetupItemId id);
// The item's menu key (0-9, A, B).
char setup_key(SetupItemId id);
// The item whose label begins with the key a person typed (0-9, A, B), or
// nullptr.
SetupItem* find_setup_item(char key);
// The value of the item with that key (the key must exist).
char* setup_value(char key);
// The table, file name and flag as at program start (for tests).
void reset_setup();

// Every item's value through its rule; a normalised table normalises to
// itself. The values that the texts stand for are set anew.
void normalize_setup();
// What the table's texts stand for: as the rules read them when the table
// was last normalised, and read again, the texts left as they are, after a
// text was changed without normalising (the defaults at program start).
const SetupValues& setup_values();

// Reads the setup file of setup_file_name and normalises the table. A file
// that does not open leaves the table as it is, without a word (the first
// start has none): result 1 then, else 0.
ActionOutcome load_setup();
// Writes the table to setup_file_name. Result 0 when written; 1 when the
// file could not be opened or written ("Cannot open: " or "Cannot write: "
// and the name at row 22, and a key awaited). The file is named in the
// outcome's files either way.
ActionOutcome save_setup();
