// The program's one random generator, and the kernel's random source for
// names that nobody else may guess (own_files.h makes them).
//
// The program's generator: Stations seed it with fixed values so
// that every station and every run draws the same sequence; the sequence is
// that of the linear congruential generator below, and other stations and
// earlier runs rely on it exactly.
#pragma once

#include <cstddef>
#include <cstdint>

// The state becomes s (16-bit, upper half 0).
void seed_random(uint16_t s);
// x = x * 214013 + 2531011 (mod 2^32); returns (x >> 16) & 0x7FFF.
int16_t next_random();
// The state as it stands (for tests and for saving and restoring around a
// tool that must not disturb the program's sequence).
uint32_t random_state();
void set_random_state(uint32_t state);

// Fills `out` with `count` bytes from the kernel's random source
// (getrandom), which the program's generator never touches. False when the
// source fails; what it gave by then is in `out`.
bool kernel_random_bytes(unsigned char* out, size_t count);
