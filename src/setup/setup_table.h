// The twelve setup parameters, the setup file and whether they are saved.
#pragma once

#include <cstdint>

#include "setup/setup_limits.h"

constexpr int setup_item_count = 12;

// How an item's value is brought into its one written form (nullptr: it
// stays as typed).
using SetupRule = void (*)(char* value);

struct SetupItem {
    const char* label;  // 32 characters; the first is the item's menu key
    char value[setup_value_room];
    SetupRule rule;
};

extern SetupItem setup_table[setup_item_count];
extern char (&setup_file_name)[setup_value_room];
extern int16_t setup_saved;

// The item whose label begins with the key (0-9, A, B), or nullptr.
SetupItem* find_setup_item(char key);
// The value of the item with that key (the key must exist).
char* setup_value(char key);
// The table, file name and flag as at program start (for tests).
void reset_setup();

// Every item's value through its rule; a normalised table normalises to
// itself.
void normalize_setup();

void load_setup();
// 0 when written, 1 when the file could not be opened.
int16_t save_setup();
