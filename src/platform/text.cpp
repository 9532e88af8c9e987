#include "platform/text.h"

#include <cstring>

void copy_text(char* destination, size_t room, const char* source) {
    if (room == 0) return;
    size_t length = source != nullptr ? std::strlen(source) : 0;
    if (length > room - 1) length = room - 1;
    if (length > 0) std::memmove(destination, source, length);
    destination[length] = '\0';
}

void append_text(char* destination, size_t room, const char* source) {
    if (room == 0) return;
    const size_t used = strnlen(destination, room);
    if (used == room) {
        // Not terminated within its room: end it there and add nothing.
        destination[room - 1] = '\0';
        return;
    }
    size_t length = source != nullptr ? std::strlen(source) : 0;
    if (length > room - 1 - used) length = room - 1 - used;
    if (length > 0) std::memmove(destination + used, source, length);
    destination[used + length] = '\0';
}

int16_t decimal_value(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Values are 16-bit: a larger number wraps as it would in a 16-bit
    // register, so only the value modulo 2^16 is kept (no overflow on the way).
    uint16_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
        ++text;
    }
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}
