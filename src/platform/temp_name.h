// The temporary-name rule: one template gives the same name throughout a run,
// while stations started at different clock readings get different names.
#pragma once

#include "platform/files.h"

// Names hold at most this many characters (and a terminator).
constexpr int temp_name_room = 64;

// In place on a name of at most 63 characters: the run of upper-case X that
// ends the name becomes the digits of the process number (rightmost X the
// least significant digit). Exactly six X: when a file of that name exists,
// the leftmost of the six becomes a, b, ... z until the name is free.
// 0 on success, 1 on failure (no X, not six X, or all of a..z taken).
int make_temp_name(char* name);

// Two stations get the same process number when their first use of it fell
// in the same hundredth of a second of the minute (stations started together
// by a script, on clocks kept in step), and the rule alone would then give
// them one work file in the shared directory, which each writes into and
// deletes under the other. The two calls below keep the rule's name whenever
// it is free; when anything has that name (another station's file, or a link
// or FIFO that someone planted), the leftmost position of the template's run
// of X becomes a, b, ... z until one is free. A template without X names the
// same file for every station, as the operator chose.

// In place on a template, for a work file created later: make_temp_name, then
// a free name as above; the name as the rule leaves it when all are taken.
// True when the template has a run of X, so that the name is the station's
// own and is to be created as a new file (a name taken meanwhile is no file
// of this station); false for a template without X, the one shared file.
bool make_free_temp_name(char* name);

// In place on a template: the work file itself, created as a new file under a
// free name, so that two stations naming their files at the same moment
// cannot both take one name, and a name already taken is never opened as the
// station's own. When all 27 names are taken the open fails (errno EEXIST)
// and the name holds the rule's. A template without X opens that one file as
// it is, created when missing, its contents kept (never through a link, and
// only a regular file: see open_file). The handle, or -1 when the file cannot
// be opened or created; the name then holds the name tried.
FileHandle open_own_temp_file(char* name, Sharing sharing);
