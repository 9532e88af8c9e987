#include "setup/setup_menu.h"

void setup_menu() {}
char setup_menu_screen() { return 'M'; }
