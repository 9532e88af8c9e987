// Where the running program lies, so that files installed with it (the help
// text) are found whatever directory a station works in.
#pragma once

#include <cstddef>

// Copies the directory of the running program's executable, without a
// trailing slash ("/" for the root), into buffer. False when it cannot be
// found or does not fit in room - 1 characters; the buffer is then empty.
bool program_directory(char* buffer, size_t room);
// For tests: the directory to report instead (nullptr: the real one).
void set_program_directory_override(const char* directory);
