// The program's entry and outer control: version test, start banner,
// setup loading, the main menu, the setup-file screen and the exit path.
#pragma once

// Runs the program on the installed console device; returns the exit status.
// argument_count includes the program name (1 means no arguments).
int run_program(int argument_count);
// Draws the main menu and returns the chosen key of "123BDTLSX".
char main_menu();

// The text shown when the system is too old to run the program.
inline constexpr const char* version_refusal = "Quorvex LAN Program requires DOS 3.x.";
