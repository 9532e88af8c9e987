// The temporary-name rule: one template gives the same name throughout a run,
// while stations started at different clock readings get different names.
#pragma once

// Names hold at most this many characters (and a terminator).
constexpr int temp_name_room = 64;

// In place on a name of at most 63 characters: the run of upper-case X that
// ends the name becomes the digits of the process number (rightmost X the
// least significant digit). Exactly six X: when a file of that name exists,
// the leftmost of the six becomes a, b, ... z until the name is free.
// 0 on success, 1 on failure (no X, not six X, or all of a..z taken).
int make_temp_name(char* name);
