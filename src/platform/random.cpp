#include "platform/random.h"

namespace {

// 1 at program start, as every station expects before its first seed.
uint32_t state = 1;

}  // namespace

void seed_random(uint16_t s) {
    state = s;
}

int16_t next_random() {
    // Unsigned arithmetic: the product wraps modulo 2^32 by definition.
    state = state * 214013u + 2531011u;
    return static_cast<int16_t>((state >> 16) & 0x7FFFu);
}

uint32_t random_state() {
    return state;
}

void set_random_state(uint32_t new_state) {
    state = new_state;
}
