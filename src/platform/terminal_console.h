// The real console: the 80 x 25 grid mirrored onto the terminal through
// ncurses. This module alone owns the terminal: set-up, tear-down, the key
// table and the signal handlers that restore the terminal.
#pragma once

#include "platform/console_device.h"

// Checks the terminal and takes it over (cbreak, no echo, keypad decoding, a
// 25 ms escape delay). When standard input or output is not a terminal, the
// terminal type is unknown or cannot move the cursor to a row and column, or
// the terminal is smaller than 80 x 24, prints a one-line message on standard
// error, leaves the terminal as it was and returns nullptr. Installs handlers
// so that Ctrl-C (and a hangup or termination) restores the terminal before
// the program ends by the signal.
ConsoleDevice* start_terminal_console();
// Restores the terminal; safe to call more than once.
void stop_terminal_console();

// The PC scan code for an ncurses key code, or -1 when the key is not one of
// the function, cursor and editing keys that the program knows.
int pc_scan_code(int curses_key);
// The PC scan code of Alt with the character's key (a letter in either case,
// or a digit), which the PC delivers behind a 0 like a function key; -1 for
// any other character.
int alt_scan_code(int character);
