// The parts of a file name as the program's settings give it (a name alone,
// or a path).
#pragma once

#include <string>

// The directory the named file lies in, as the name gives it: "." for a
// name without one, "/" for a file of the root.
std::string directory_of(const char* file_name);
// The name with the extension of its last component (from its last dot on;
// a dot that opens the component names the file) replaced by `extension`,
// or with it appended where the component has none: VEXBENCH.CSV and
// ".JSONL" give VEXBENCH.JSONL.
std::string with_extension(const std::string& name, const char* extension);
