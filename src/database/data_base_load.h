// The data base simulation load (main menu key 3).
#pragma once

#include <cstdint>

// 0 when the operator ends the load, 1 index file not openable, 2 data file not openable.
int16_t data_base_load(const char* index_name, const char* data_name);
