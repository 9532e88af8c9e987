// Files that a station makes for itself in a shared directory, where anybody
// with access may have put anything at any name beforehand: a symbolic link
// to a file of someone else's, a FIFO that blocks whoever opens it, a
// directory.
//
// They are made anew (O_EXCL | O_NOFOLLOW) under names with a random part
// nobody can guess, so that no planted name is ever written through.
#pragma once

#include <string>
#include <vector>

// Hex digits of random bytes from getrandom (16 digits for 8 bytes).
std::string random_part(int bytes = 8);

// Makes `directory`/`prefix` + random part + `suffix` as a new file, read and
// write, close-on-exec; a name that exists already (planted or not) is left
// alone and another random part tried, a few times. The descriptor and the
// path made, or -1 with errno set (EEXIST when every name tried existed).
int create_own_file(const std::string& directory, const std::string& prefix,
                    const std::string& suffix, std::string& path);

// Removes a file of this station's own. A client may still be busy with a
// file just closed (smbnetfs says EBUSY until the close reaches it): such a
// removal is tried again for a few seconds. True when it is gone.
bool remove_own_file(const std::string& path);

// For tests: the random parts to hand out before any from getrandom, so that
// a test can plant something at the very names the program will try.
void set_random_parts_for_tests(const std::vector<std::string>& parts);
