// The program's entry and outer control: version test, start banner,
// setup loading, the main menu, the setup-file screen and the exit path.
#pragma once

#include <cstdint>

// Runs the program on the installed console device; returns the exit status.
// argument_count includes the program name (1 means no arguments).
int run_program(int argument_count);
// Draws the main menu and returns the chosen key of "123BDTLSX".
char main_menu();

// The text shown when the system is too old to run the program.
inline constexpr const char* version_refusal = "Quorvex LAN Program requires DOS 3.x.";

// What the main menu hands to the TIMED Test as its file size: the size of
// the first size token of the TIMED value (setup item 3), whatever units the
// record sizes behind it carry.
int32_t timed_file_size(const char* sizes_value);
// The B-tree depth of a depth value (setup item 5): its leading integer as a
// 16-bit number, 0 when it has no digits.
int16_t data_base_depth(const char* depth_value);
