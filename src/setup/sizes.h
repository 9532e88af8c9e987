// Size texts (1MB, 100K, 4K, 512), the list of TIMED record sizes, and the
// rules that bring each kind of setup value into its one written form.
#pragma once

#include <cstdint>

#include "setup/setup_limits.h"
#include "setup/setup_values.h"

constexpr int size_text_room = 80;
// Room for the longest long form ("-2147483648 bytes") and its terminator;
// also enough for every short form.
constexpr int size_form_room = 18;

// Long form "%4ld bytes" / "%4ld Kbytes" / "%4ld Mbytes" into a buffer of at
// least size_form_room; returns buffer.
char* format_size(int32_t size, char* buffer);
// The long form without its leading blanks.
void format_size_trimmed(int32_t size, char* buffer);
// "%ldK" for whole kilobytes, else "%ld".
void format_size_short(char* buffer, int32_t size);
// Bytes of a size text; -1 for a negative number.
int32_t parse_size(const char* text);
// Takes the next size token (a number and its unit word) from position into
// token (room size_text_room); returns where the next search goes on.
const char* next_size_token(char* token, const char* position);
char* upper_case(char* text);

// The rules, each rewriting one value (room setup_value_room) in place and
// setting what it stands for in `values`. A rewritten value rewrites to
// itself and stands for the same.
// The TIMED file size and up to 8 record sizes (each 1 to 16384).
void normalize_timed_sizes(char* value, SetupValues& values);
// Where the file size and the record sizes stand in an item 3 text, as a
// screen shows them apart (values.timed_size_text_*, record_sizes_text_at).
void locate_timed_parts(const char* value, SetupValues& values);
// The data base depth: "%d levels", within depth_in_range.
void normalize_depth(char* value, SetupValues& values);
// The hard disk access file size, in its long form; no range check.
void normalize_disk_size(char* value, SetupValues& values);
// "No" when the first non-blank is N or n, else "Yes".
void normalize_beep(char* value, SetupValues& values);
// File names: upper case; the name is the text itself.
void normalize_file_name(char* value, SetupValues& values);
