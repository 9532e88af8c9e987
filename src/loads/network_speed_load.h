// The network speed load (main menu key 1).
#pragma once

void network_speed_load();
