// The console device in use, and the keyboard services on top of it that the
// program's screens share.
#pragma once

#include "platform/console_device.h"

// The device in use. Until one is installed, console_device() is a memory
// device, so code can run without a terminal; a key wanted from it ends the
// process with a message showing its screen, as there is no keyboard to wait
// for.
ConsoleDevice& console_device();
void set_console_device(ConsoleDevice* device);  // nullptr restores the default

// One line read with echo at the cursor, with backspace editing, of at most
// `room` characters (the caller's buffer holds room + 1). Function and cursor
// keys are ignored. Return ends the line, which is stored without it.
// False when the input ended (end of input, or Ctrl-D or Ctrl-Z on an empty
// line) before anything was typed; the buffer is then left alone.
bool input_line(char* buffer, int room);
// Waits for one key code from the device.
int get_key();
// Non-zero when a key code is waiting; never waits.
int key_waiting();
