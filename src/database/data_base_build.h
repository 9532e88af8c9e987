// Building the data base files (main menu key B).
#pragma once

#include <cstdint>

// 0 built, 1 data file not creatable, 2 index file not creatable.
int16_t build_data_base(const char* index_name, const char* data_name, int16_t levels);
