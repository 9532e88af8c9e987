// What vexbench-check says of a file in a shared directory. Opening such a
// file, and making and removing the station's own, is the platform's
// (platform/regular_files.h, platform/own_files.h, platform/replacement.h),
// as it is for the main program.
#pragma once

// What kind of thing a file is ("a directory", "a FIFO"), for messages.
const char* kind_of_file(unsigned mode);
