// The setup menu (main menu key S).
#pragma once

#include "console/action_outcome.h"

// The saves made from the menu go into its outcome.
ActionOutcome setup_menu();
// Draws the menu and returns the chosen key of "0123456789ABSM".
char setup_menu_screen();
