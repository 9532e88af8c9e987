// The data base simulation load (main menu key 3).
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "setup/setup_values.h"

class LockWatch;

// The load on the setup's index and data files (items 7 and 8). Result 0
// when the operator ends the load, 1 index file not openable, 2 data file
// not openable, 3 the files are those of a build that did not finish ("The
// data base build did not finish: " and the file's name at row 14): the
// empty tree under an index file longer than its header, or a file shorter
// than the header's totals. Files being built by another station right now
// are not refused: the load goes on and finds the new data base once the
// build is done.
ActionOutcome data_base_load(const SetupValues& setup);

// Iterations of record accesses and index updates until ESC (result 0), or
// until a node cannot be read or is corrupted (result 1, message at row 12).
int16_t data_base_pass(FileHandle index_file, FileHandle data_file);
// The same, tending the lock watch between iterations when it has business,
// the message that ends a pass kept in the outcome.
int16_t data_base_pass(FileHandle index_file, FileHandle data_file, LockWatch* watch,
                       ActionOutcome& outcome);
