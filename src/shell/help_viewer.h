// The paged help viewer (main menu key D).
#pragma once

#include "console/action_outcome.h"

inline constexpr const char* help_file_name = "VEXBENCH.HLP";

// Result 1, with "Cannot find VEXBENCH.HLP", when no copy of the help text
// opens; else 0.
ActionOutcome show_help();

// For tests: the directory of the installed copy of the help file, in place
// of the installation's data directory (nullptr: the installation's own).
void set_installed_help_directory(const char* directory);
