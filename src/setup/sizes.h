// Size texts (1MB, 100K, 4K, 512) and the normalisation of the setup table.
#pragma once

#include <cstdint>

constexpr int size_text_room = 80;
// Room for the longest long form ("-2147483648 bytes") and its terminator;
// also enough for every short form.
constexpr int size_form_room = 18;

// Up to 8 TIMED record sizes (1 to 16384) ended by a 0.
extern int32_t record_sizes[9];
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
void normalize_setup();
