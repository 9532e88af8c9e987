// The warning of a client known to store the results late, or to lose them
// (davfs2 uploads a file on its close, after a delay): said at the start of
// every action that writes results, since the action itself cannot tell
// that its files never reached the server.
#pragma once

#include <cstdint>
#include <string>

#include "console/action_outcome.h"
#include "setup/setup_values.h"

// Where the setup's result files (the text and CSV reports, the precise
// file beside the CSV one) lie on such a client: the warning at the row
// and column (row < 0: on no row, for a screen whose rows are taken) and in
// the outcome. The warning, or "" when there is none.
std::string warn_of_late_results(ActionOutcome& outcome, const SetupValues& setup, int16_t row,
                                 int16_t column);
