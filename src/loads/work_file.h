// The work file of the network speed and hard disk access loads: named from
// setup item 6 by the temporary-name rule, opened for shared reading and
// writing, deleted by the load's stop action.
#pragma once

#include "platform/files.h"
#include "platform/temp_name.h"

// The template of setup item 6 made unique. A template longer than a name
// holds is cut to its first 63 characters before the rule is applied.
void name_work_file(char (&name)[temp_name_room]);

// Opens (or creates, keeping an existing file's contents) the named work
// file, sharing deny-none. When it cannot be opened the operator is told at
// row 10 and a key is awaited; the result is then -1.
FileHandle open_work_file(const char* name);
