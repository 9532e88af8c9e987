/*
 * Detects or masks control characters and converts UTF-8 to Latin-1. The conversion decodes the
 * whole text into a buffer first and falls back to the original bytes when any sequence proves
 * malformed.
 */
#include "helpers/command_line/printable_text.h"

namespace {

bool below_space_or_delete(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

bool holds_control_character(std::string_view latin1) {
    for (const char c : latin1) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (below_space_or_delete(u) || (u >= 0x80 && u <= 0x9f)) return true;
    }
    return false;
}

std::string printable(std::string text) {
    // Bytes from 0x80 up stay as they are, since they may be parts of UTF-8 characters.
    for (char& c : text)
        if (below_space_or_delete(static_cast<unsigned char>(c))) c = '?';
    return text;
}

bool latin1_text(const std::string& text, std::string& latin1) {
    std::string converted;
    bool utf8 = true, too_wide = false;
    for (size_t i = 0; i < text.size() && utf8;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            converted += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The lead byte says how many continuation bytes follow.
        size_t more = 0;
        unsigned long code = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            code = lead & 0x07;
        }
        // Refuses a byte that cannot lead a sequence and a sequence cut off by the end of the
        // text, so the loop below stays within the text.
        if (more == 0 || i + more >= text.size()) {
            utf8 = false;
            break;
        }
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) utf8 = false;
            // Six bits a step: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        // An overlong form is no UTF-8 either.
        constexpr unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more]) utf8 = false;
        if (code > 0xFF) too_wide = true;
        converted += static_cast<char>(code & 0xFF);
        i += more + 1;
    }
    if (!utf8) {
        latin1 = text;
        return true;
    }
    // Written even when the result is false; a character above 0xFF then has just its low byte
    // here.
    latin1 = converted;
    return !too_wide;
}
