// The work file of the network speed and hard disk access loads: named from
// setup item 6 by the temporary-name rule, opened for shared reading and
// writing, deleted by the load's stop action.
#pragma once

#include "platform/files.h"
#include "platform/temp_name.h"

// Names the work file from the template of setup item 6 and opens it: a new
// file of the station's own under the rule's name, or the next free name when
// another station's file has it (open_own_temp_file). A template longer than
// a name holds is cut to its first 63 characters before the rule is applied.
// When the file cannot be opened the operator is told at row 10 and a key is
// awaited; the result is then -1.
FileHandle open_work_file(char (&name)[temp_name_room]);
