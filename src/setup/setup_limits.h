// The limits that the setup's values are held to and that the parts reading
// them rely on, each defined here once.
#pragma once

#include <cstdint>

// A value holds 79 characters and a terminator; so do file names typed in.
constexpr int setup_value_room = 80;
// The TIMED Test runs one series per record size, up to this many; the list
// of sizes has one more slot for the 0 that ends it.
constexpr int max_record_sizes = 8;
constexpr int record_sizes_room = max_record_sizes + 1;
// The largest record: the TIMED Test's transfer buffer holds exactly one.
constexpr int32_t largest_record_size = 16384;
// The sizes taken when the setup names none.
constexpr int32_t default_record_sizes[] = {512, 4096, 16384};
constexpr int default_record_size_count = 3;
static_assert(sizeof default_record_sizes / sizeof default_record_sizes[0] ==
              default_record_size_count);
// The data base is built 2 to 7 levels deep; deeper trees would run past the
// 32-bit offsets of its files.
constexpr int16_t shallowest_data_base = 2;
constexpr int16_t deepest_data_base = 7;
// The setup file read at program start, in the current directory.
inline constexpr char default_setup_file_name[] = "VEXBENCH.ARG";
