// The setup menu (main menu key S).
#pragma once

void setup_menu();
// Draws the menu and returns the chosen key of "0123456789ABSM".
char setup_menu_screen();
