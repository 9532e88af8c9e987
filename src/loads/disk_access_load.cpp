#include "loads/disk_access_load.h"

void disk_access_load(int32_t) {}
