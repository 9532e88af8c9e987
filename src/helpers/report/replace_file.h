// Writing the page (or the tidy output) into a directory that other users
// share: whatever stands at the name may have been planted there, a symbolic
// link to someone's file or a hard link to it. The new contents go to a new
// file of an unguessable name beside it, created with O_EXCL (so nothing
// planted can be opened in its place), and are renamed over the name once
// they are whole: a link at the name is replaced, its target stays as it
// was, and a write that fails leaves the old file untouched.
#pragma once

#include <string>

// True when the file holds the contents under its name; else false with
// the reason in problem, and nothing at the name has changed.
bool replace_file(const std::string& name, const std::string& contents, std::string& problem);
