// Size texts: parse_size and next_size_token against a plain reading of
// their rules, and the size forms of what they give.
#include <cstring>

#include "fuzz_support.h"
#include "setup/sizes.h"

namespace {

// The number of a size text: blanks and tabs, an optional sign, decimal
// digits; the value modulo 65536 as a signed 16-bit number.
int16_t model_number(const char* text, size_t end) {
    size_t i = 0;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9')
        value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

// The first K, k, M or m anywhere decides the unit; the number stands before it.
int32_t model_parse_size(const char* text) {
    const size_t unit = std::strcspn(text, "KkMm");
    uint32_t multiplier = 1;
    if (text[unit] == 'K' || text[unit] == 'k') multiplier = 1024;
    if (text[unit] == 'M' || text[unit] == 'm') multiplier = 1048576;
    const int16_t number = model_number(text, unit);
    if (number < 0) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(number) * multiplier);
}

// A token is a run of non-blanks, with the blanks and the word behind it
// when that word begins with a unit letter (B, b, K, k, M, m).
const char* model_next_token(std::string& token, const char* position) {
    token.clear();
    while (*position == ' ') ++position;
    while (*position != '\0' && *position != ' ') token += *position++;
    const char* next = position;
    while (*next == ' ') ++next;
    if (*next != '\0' && std::strchr("BbKkMm", *next) != nullptr) {
        while (position != next) token += *position++;
        while (*position != '\0' && *position != ' ') token += *position++;
        return position;
    }
    return next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A size text comes from a setup value: at most 79 characters, up to a NUL.
    char text[size_text_room] = {};
    std::memcpy(text, data, size < 79 ? size : 79);

    const int32_t size_read = parse_size(text);
    fuzz::expect(size_read == model_parse_size(text), "parse_size differs from its rule");

    char form[size_form_room];
    format_size(size_read, form);
    fuzz::expect(std::strlen(form) < size_form_room, "long size form overran");
    char trimmed[size_form_room];
    format_size_trimmed(size_read, trimmed);
    fuzz::expect(trimmed[0] != ' ' && std::strstr(form, trimmed) != nullptr,
                 "trimmed form is not the long form");
    format_size_short(form, size_read);
    fuzz::expect(std::strlen(form) < size_form_room, "short size form overran");

    const char* position = text;
    const char* model_position = text;
    for (int tokens = 0; *position != '\0'; ++tokens) {
        fuzz::expect(tokens <= 80, "next_size_token does not get through the text");
        char token[size_text_room];
        std::memset(token, 'x', sizeof token);
        const char* next = next_size_token(token, position);
        std::string model_token;
        model_position = model_next_token(model_token, model_position);
        fuzz::expect(std::memchr(token, '\0', sizeof token) != nullptr, "token not terminated");
        fuzz::expect(model_token == token, "next_size_token took another token than its rule");
        fuzz::expect(next == model_position, "next_size_token goes on elsewhere than its rule");
        fuzz::expect(next > position && next <= text + std::strlen(text),
                     "next_size_token went backwards or past the end");
        fuzz::expect(parse_size(token) == model_parse_size(token),
                     "parse_size of a token differs from its rule");
        position = next;
    }
    return 0;
}
