#include "loads/load_run_frame.h"

void load_run_frame(int16_t, LoadRunner&) {}
