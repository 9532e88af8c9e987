/*
 * Gives timed_test a body that ignores both arguments, does no work and returns 0.
 */
#include "timed/timed_test.h"

int16_t timed_test(int32_t, const char*) { return 0; }
