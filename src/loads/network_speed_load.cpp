#include "loads/network_speed_load.h"

void network_speed_load() {}
