// The TIMED Test action (main menu key T): the load type asked for, one
// series per record size, the two reports saved.
#pragma once

#include <cstdint>

// 0 after the results were saved, 1 after a failed series or when a report
// that opened did not reach its result file whole ("Error occurred." in place
// of "Timed test complete.").
int16_t timed_test(int32_t file_size, const char* template_text);
