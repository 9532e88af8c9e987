// The parts of a file name as the program's settings give it (a name alone,
// or a path).
#pragma once

#include <string>

// The directory the named file lies in, as the name gives it: "." for a
// name without one, "/" for a file of the root.
std::string directory_of(const char* file_name);
