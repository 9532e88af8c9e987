// The paged help viewer (main menu key D).
#pragma once

inline constexpr const char* help_file_name = "VEXBENCH.HLP";

void show_help();
