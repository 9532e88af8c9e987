// Small text operations on fixed-size buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies at most room - 1 characters and always terminates.
void copy_text(char* destination, size_t room, const char* source);
// Appends as much as fits and always terminates.
void append_text(char* destination, size_t room, const char* source);
// Skips blanks and tabs, takes an optional sign and the decimal digits up to
// the first other character; the value is reduced to a signed 16-bit integer
// (larger numbers wrap). No digits gives 0.
int16_t decimal_value(const char* text);
