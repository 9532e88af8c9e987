// Screens are drawn the same way everywhere: blank the screen or a rectangle,
// then write texts at fixed rows and columns of the 80 x 25 screen (0-based,
// row before column). Keys come through three readers: a pause for any key,
// a menu choice from an allowed set, and the ESC poll of the loads.
#pragma once

#include <cstdint>

#include "console/action_outcome.h"
#include "platform/console_device.h"

// The title line of the main menu and the other full screens.
inline constexpr const char* title_line = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";

void set_cursor(int16_t row, int16_t column);
// Writes the text as it is (never as a format) at the position.
void show_at(int16_t row, int16_t column, const char* text);
void show_pair_at(int16_t row, int16_t column, const char* first, const char* second);
// printf-style output at the cursor (after set_cursor), flushed like show_at.
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the text at the cursor, as it is.
void show_text(const char* text);
void clear_window(int16_t top, int16_t left, int16_t bottom, int16_t right);
void clear_screen();
// Shows prompt and second text, waits for one key (an extended key whole),
// then blanks the row from the column to column 79. A device that answers
// for the operator answers the wait at once.
void pause_at(int16_t row, int16_t column, const char* prompt, const char* second);
// Waits for a key of the allowed set (upper-case letters and digits); lower-case
// letters count as upper-case; extended keys are ignored. Returns the upper-case key.
char get_choice(const char* allowed);
// 1 when ESC was pressed, else 0; never waits. A key other than ESC that is
// waiting is consumed.
int esc_pressed();
// A message of an action: shown at its place (first and second text, as
// show_pair_at does) and kept in the action's outcome as its row shows it.
void show_message(ActionOutcome& outcome, int16_t row, int16_t column, const char* first,
                  const char* second = "");
// The same for a message put together by a format at the position.
void show_message_formatted(ActionOutcome& outcome, int16_t row, int16_t column, const char* format,
                            ...) __attribute__((format(printf, 4, 5)));
// A pause whose own text is the message ("Cannot delete work file: " and
// the name): kept in the outcome as shown, then the pause.
void pause_with_message(ActionOutcome& outcome, int16_t row, int16_t column, const char* prompt,
                        const char* second);
// A warning of an action: shown at its place, kept in the outcome once, and
// passed to the device, which may tell someone at once.
void show_warning(ActionOutcome& outcome, int16_t row, int16_t column, const char* text);
// The same where the action's screen has no row for it: kept and passed on.
void keep_warning(ActionOutcome& outcome, const char* text);

// Makes what was written visible now (before a timed span or a long wait
// that does not read the keyboard).
void flush_screen();

// The line that long work keeps up to date at the position while it runs
// (a load's counts, the build's progress): the work marks it stale after a
// step, and the screen shows its text whenever it is looked at (LiveLine).
void show_live_line(int16_t row, int16_t column, LiveLine& line);
// Takes the live line away; the screen keeps it as it stands.
void end_live_line();
// For long work that neither writes nor reads keys: brings the terminal up
// to date when a change (of a live line, too) has waited 20 ms.
void show_when_due();
