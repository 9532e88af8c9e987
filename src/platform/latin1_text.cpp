/*
 * Widens Latin-1 to UTF-8 byte by byte, keeping no state between characters.
 */
#include "platform/latin1_text.h"

void append_utf8_of_latin1(std::string& utf8, unsigned char c) {
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else {
        // The top two bits, then the low six: 0xE9 becomes 0xC3 0xA9.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_of_latin1(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) append_utf8_of_latin1(utf8, static_cast<unsigned char>(c));
    return utf8;
}
