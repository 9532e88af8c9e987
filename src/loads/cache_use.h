// How the loads and the TIMED Test meet the client's cache (the process's
// --cache choice): what --cache direct needs of the work file's directory
// and of the sizes, and the refusal where it cannot be had, before anything
// is written or timed.
#pragma once

#include <cstdint>
#include <string>

#include "console/action_outcome.h"
#include "platform/cache_mode.h"
#include "setup/setup_values.h"

// Why O_DIRECT cannot be used for the work files of the template; "" when
// it can, with the unit its transfers' offsets and lengths must be
// multiples of.
std::string direct_refusal_for_loads(const char* work_file_template, int32_t& unit);
// The same for the TIMED Test, whose file size and every record size must
// be multiples of the unit as well.
std::string direct_refusal_for_timed(const SetupValues& setup, int32_t& unit);

// For a load under --cache direct: the unit where the work files can take
// it; else the refusal shown (refuse_direct_transfers) and true. False at
// once under keep and drop.
bool load_refuses_direct_transfers(ActionOutcome& outcome, const char* work_file_template,
                                   int32_t& unit);

// Shows the refusal on the action's screen ("Cannot use --cache direct:"
// and the reason below it, from row 10), keeps it in the outcome as one
// message and waits for a key; the outcome's result is then 1.
void refuse_direct_transfers(ActionOutcome& outcome, const std::string& reason);
