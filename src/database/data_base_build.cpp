#include "database/data_base_build.h"

int16_t build_data_base(const char*, const char*, int16_t) { return 0; }
