// The work files of the loads and the TIMED Test: named from setup item 6 by
// the temporary-name rule, created in the shared directory as the station's
// own, deleted when the action is done with them.
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "platform/temp_name.h"

// Names the work file from the template (setup item 6) and opens it: a new
// file of the station's own under the rule's name, or the next free name when
// another station's file (or anything planted) has it (open_own_temp_file);
// when all 27 names are taken it does not open. A template longer than a
// name holds is cut to its first 63 characters before the rule is applied.
// When the file cannot be opened the operator is told at row 10 ("Cannot
// open temporary file: " and the name, kept in the outcome) and a key is
// awaited; the result is then -1.
FileHandle open_work_file(const char* template_text, char (&name)[temp_name_room],
                          ActionOutcome& outcome);

// Deletes a work file, which must be closed. A file server may refuse to
// delete a file whose release has not reached it yet (smbnetfs answers EBUSY
// for a moment after the close), so a refused delete is asked again for about
// two seconds; a file that still stays is named at row 22 from the column
// ("Cannot delete work file: " and the name) and a key is awaited, so that
// the operator knows it is left in the shared directory (the message is kept
// in the outcome). 0 when the file is gone, 1 when it stayed.
int16_t delete_work_file(const char* name, int16_t column, ActionOutcome& outcome);

// A load that cannot go on with the work file it made: says why at row 10
// from column 15 (first and second text, kept in the outcome), waits for a
// key, closes and deletes the file; the outcome's result is then 1.
void abandon_work_file(ActionOutcome& outcome, FileHandle handle, const char* name,
                       const char* first, const char* second);
