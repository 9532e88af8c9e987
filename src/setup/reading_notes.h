// What the setup's rules make of a value as it was given, where that is not
// what a person reads in it: a number past the 16 bits a size number has
// wraps, a size past 31 bits wraps, a record size past the largest is cut,
// a size with no number is no size, a file name is taken in upper case...
// For a runner that takes values from its command line (vexbench-run
// --set), which says so; the full-screen program's screens show the value
// as it is read and say nothing more.
#pragma once

#include <string>
#include <vector>

#include "setup/setup_values.h"

// One line a change, each "read as <what the value means now>: <why>";
// none when the value means what it says.
std::vector<std::string> reading_notes(SetupItemId item, const char* given);
