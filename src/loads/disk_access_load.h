// The hard disk access load (main menu key 2).
#pragma once

#include <cstdint>

void disk_access_load(int32_t size);
