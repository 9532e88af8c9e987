#include "database/data_base_load.h"

int16_t data_base_load(const char*, const char*) { return 0; }
