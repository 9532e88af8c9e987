// Files that must not outlive the program when a signal ends it (Ctrl-C at
// the terminal, a hang-up, a termination): the terminal's signal handler
// removes them before the program ends by the signal.
//
// The handler may only make async-signal-safe calls, so the paths wait in
// fixed slots; a slot is filled before its file is made and emptied after
// the file is gone, so that a signal at any moment leaves nothing behind.
#pragma once

// Notes a file to remove on a signal: the slot, or -1 when every slot is
// taken or the path is too long (the file then stays behind, as it would
// after the program was killed outright).
int remove_on_signal(const char* path);
// The file is gone (or was never made): its slot is free again.
void forget_on_signal(int slot);
// Removes every noted file: unlink only, safe inside a signal handler.
void remove_noted_files();
