// An action's outcome as a JSON text, to hand it from the process that ran
// the action to the rank that started it, and from a fleet's station to its
// test station. The texts of the outcome are Latin-1 on either side; on the
// way they are UTF-8, as JSON wants.
#pragma once

#include <string>

#include "console/action_outcome.h"

std::string outcome_text(const ActionOutcome& outcome);
// False, and the outcome untouched, when the text is no outcome.
bool outcome_from_text(const std::string& text, ActionOutcome& outcome);
