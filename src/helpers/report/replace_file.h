// Writing the page (or the tidy output) into a directory that other users
// share: the output takes the name's place as the platform replaces any
// file there (platform/replacement.h), so that a link planted at the name
// is replaced and its target stays as it was, and a write that fails
// leaves the old file untouched.
#pragma once

#include <string>

// True when the file holds the contents under its name; else false with
// the reason in problem, and nothing at the name has changed.
bool replace_file(const std::string& name, const std::string& contents, std::string& problem);
