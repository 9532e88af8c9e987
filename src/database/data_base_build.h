// Building the data base files (main menu key B).
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "setup/setup_limits.h"
#include "setup/setup_values.h"

// The deepest tree the build makes; deeper trees would run past the 32-bit
// offsets of the files.
constexpr int16_t max_build_levels = deepest_data_base;

// Creates (or truncates) the setup's index and data files and fills them
// with a tree of the setup's depth (within depth_in_range), the same bytes
// on every station. Result 0 built, 1 data file not creatable,
// 2 index file not creatable (the data file is then deleted again), 3 built
// to its end but some block or the commit did not reach the disk (the screen
// says so below the totals). The header lock of the loads' index updates is
// held from before the header of the empty tree is written to after the
// header with the totals, so that a station loading the files meanwhile
// cannot write an older header back over the finished one, and one that
// starts the load sees a build in progress; nothing else is locked. While
// the tree is written the station watches whether locks exclude between the
// stations (database/lock_watch.h).
ActionOutcome build_data_base(const SetupValues& setup);

// Builds one node with `levels` - 1 levels below it, writes its records and
// itself, and stores its offset in `destination` (0 when levels is 0).
int16_t build_subtree(FileHandle index_file, FileHandle data_file, int32_t parent_offset,
                      int32_t& destination, int16_t levels);
