// Size texts (1MB, 100K, 4K, 512), the list of TIMED record sizes, and the
// rules that bring each kind of setup value into its one written form.
#pragma once

#include <cstdint>

#include "setup/setup_limits.h"

constexpr int size_text_room = 80;
// Room for the longest long form ("-2147483648 bytes") and its terminator;
// also enough for every short form.
constexpr int size_form_room = 18;

// Up to 8 TIMED record sizes (1 to 16384) ended by a 0.
extern int32_t record_sizes[record_sizes_room];
// record_sizes as at program start: 512, 4096, 16384 and the 0.
void reset_record_sizes();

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

// What the main menu hands to the TIMED Test as its file size: the size of
// the first size token of the TIMED value (setup item 3), whatever units the
// record sizes behind it carry.
int32_t timed_file_size(const char* sizes_value);
// The B-tree depth of a depth value (setup item 5): its leading integer as a
// 16-bit number, 0 when it has no digits.
int16_t data_base_depth(const char* depth_value);

// The rules, each rewriting one value (room setup_value_room) in place. A
// rewritten value rewrites to itself.
// The TIMED file size and up to 8 record sizes; fills record_sizes.
void normalize_timed_sizes(char* value);
// The data base depth: "%d levels", 2 to 7.
void normalize_depth(char* value);
// The hard disk access file size, in its long form; no range check.
void normalize_disk_size(char* value);
// "No" when the first non-blank is N or n, else "Yes".
void normalize_beep(char* value);
// File names: upper case.
void normalize_file_name(char* value);
