// Counts every allocation of the test program, so that a test can show that
// a stretch of the program's own work allocates nothing.
#pragma once

long allocation_count();
