#include "shell/help_viewer.h"

void show_help() {}
