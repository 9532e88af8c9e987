// Files in a shared directory, where anybody with access may have put
// anything at any name beforehand: a symbolic link to a file of someone
// else's, a FIFO that blocks whoever opens it, a directory.
//
// This station's own files are made anew (O_EXCL | O_NOFOLLOW) under names
// with a random part nobody can guess, so that no planted name is written
// through; the files of other stations are opened without following a link
// and used only when they are regular files.
#pragma once

#include <string>

// This station's own files (random_part, create_own_file, remove_own_file)
// are made as the main program makes its own.
#include "platform/own_files.h"

// Opens a file that someone else made, with O_NOFOLLOW and O_NONBLOCK (a FIFO
// answers at once instead of waiting for a writer), and keeps it only when it
// is a regular file; O_NONBLOCK is then cleared again. -1 with errno set
// otherwise (ELOOP for a link, EINVAL for anything but a regular file).
int open_regular(const std::string& path, int flags);

// The contents of a file that someone else made, when it is a regular file
// of at most `limit` bytes; false when it is missing, something else or
// larger.
bool read_regular(const std::string& path, std::string& contents, size_t limit);

// What kind of thing a file is ("a directory", "a FIFO"), for messages.
const char* kind_of_file(unsigned mode);
