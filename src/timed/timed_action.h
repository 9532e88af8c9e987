// The TIMED Test action (main menu key T): the load type asked for, one
// series per record size, the two reports saved.
#pragma once

#include "console/action_outcome.h"
#include "setup/setup_values.h"

// The test on a work file of the setup's TIMED file size, one series per
// record size, the work file named from its template. Result 0 after the
// results were saved, 1 after a failed series or when a report that opened
// did not reach its result file whole ("Error occurred." in place of "Timed
// test complete.").
ActionOutcome timed_test(const SetupValues& setup);
