#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace {

// 1 at program start, as every station expects before its first seed.
uint32_t state = 1;

}  // namespace

void seed_random(uint16_t s) {
    state = s;
}

// Results lie in 0 to 32767. From state 1 the new state is 2745024, and its upper half gives 41.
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

bool kernel_random_bytes(unsigned char* out, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(out + got, count - got, 0);
        // A signal may interrupt the call, and a call may return fewer bytes than asked, so the
        // loop continues from what has arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}
