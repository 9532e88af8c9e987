// Writes that go on until everything is written: write(2) may store less
// than it was given (a signal, a pipe, a network file system), and a result,
// a report or a measured file is of use only whole.
#pragma once

#include <cstddef>

// Writes the bytes, asking again after a short write or EINTR. False on a
// failure, with errno set (ENOSPC for a write that stored nothing); what
// reached the file is added to `stored` either way.
bool write_all(int descriptor, const void* bytes, size_t count, size_t& stored);
// The same where the part that reached the file does not matter.
bool write_all(int descriptor, const void* bytes, size_t count);
