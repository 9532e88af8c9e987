#include "setup/sizes.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr int32_t default_file_size = 1048576;

constexpr int32_t kilobyte = 1024;
constexpr int32_t megabyte = 1048576;

bool is_unit_letter(char c) {
    return c == 'K' || c == 'k' || c == 'M' || c == 'm';
}

// A unit word that follows a number after blanks starts with one of these
// (bytes, Kbytes, Mbytes and their short forms).
bool starts_unit_word(char c) {
    return c != '\0' && std::strchr("BbKkMm", c) != nullptr;
}

void use_default_record_sizes(int32_t (&record_sizes)[record_sizes_room]) {
    int count = 0;
    for (int32_t size : default_record_sizes) record_sizes[count++] = size;
    while (count < record_sizes_room) record_sizes[count++] = 0;
}

}  // namespace

// Setup item 3: the TIMED file size, then up to 8 record sizes.
void normalize_timed_sizes(char* value, SetupValues& values) {
    char token[size_text_room];
    const char* position = next_size_token(token, value);
    int32_t file_size = parse_size(token);

    int32_t(&record_sizes)[record_sizes_room] = values.record_sizes;
    int count = 0;
    while (*position != '\0' && count < max_record_sizes) {
        position = next_size_token(token, position);
        int32_t size = parse_size(token);
        if (size <= 0) continue;
        if (size > largest_record_size) size = largest_record_size;
        record_sizes[count++] = size;
    }
    if (count == 0) {
        use_default_record_sizes(record_sizes);
    } else {
        for (int i = count; i < record_sizes_room; ++i) record_sizes[i] = 0;
    }
    if (file_size <= 0) file_size = default_file_size;

    // At most 11 characters for the file size and 7 for each of 8 record
    // sizes: 67 in all, well inside the value.
    char rewritten[size_text_room];
    format_size_trimmed(file_size, rewritten);
    // The file size is what its long form says (1500K is written as 1
    // Mbytes, and the TIMED Test gets the 1048576 bytes the text shows).
    values.timed_file_size = parse_size(rewritten);
    for (int i = 0; record_sizes[i] != 0; ++i) {
        char size_text[size_form_room];
        format_size_short(size_text, record_sizes[i]);
        append_text(rewritten, sizeof rewritten, "  ");
        append_text(rewritten, sizeof rewritten, size_text);
    }
    copy_text(value, setup_value_room, rewritten);
    locate_timed_parts(value, values);
}

void locate_timed_parts(const char* value, SetupValues& values) {
    char token[size_text_room];
    const char* rest = next_size_token(token, value);
    while (*rest == ' ') ++rest;
    int16_t start = 0;
    while (value[start] == ' ') ++start;
    values.timed_size_text_at = start;
    values.timed_size_text_length = static_cast<int16_t>(std::strlen(token));
    values.record_sizes_text_at = static_cast<int16_t>(rest - value);
}

// Setup item 5: the B-tree depth, 2 to 7 levels.
void normalize_depth(char* value, SetupValues& values) {
    const int16_t depth = depth_in_range(decimal_value(value));
    values.data_base_depth = depth;
    std::snprintf(value, setup_value_room, "%d levels", static_cast<int>(depth));
}

// Setup item 4: the hard disk access file size, no range check.
void normalize_disk_size(char* value, SetupValues& values) {
    char rewritten[size_form_room];
    format_size_trimmed(parse_size(value), rewritten);
    // A product that wrapped to a negative count (2048M, 3000M) is written
    // as a long form that reads back as 0 bytes, since its number does not
    // fit 16 bits. Writing that reading at once keeps the shown value equal
    // to the size the load is given, and a second normalisation a no-op.
    const int32_t size = parse_size(rewritten);
    format_size_trimmed(size, rewritten);
    values.disk_file_size = size;
    copy_text(value, setup_value_room, rewritten);
}

// Setup item B: "No" when the first non-blank is N or n, else "Yes".
void normalize_beep(char* value, SetupValues& values) {
    const char* first = value;
    while (*first == ' ') ++first;
    const bool no = *first == 'N' || *first == 'n';
    values.beep = !no;
    copy_text(value, setup_value_room, no ? "No" : "Yes");
}

void normalize_file_name(char* value, SetupValues&) {
    upper_case(value);
}

int record_size_count(const SetupValues& values) {
    int count = 0;
    while (count < max_record_sizes && values.record_sizes[count] > 0) ++count;
    return count;
}

int16_t depth_in_range(int32_t depth) {
    if (depth < shallowest_data_base) return shallowest_data_base;
    if (depth > deepest_data_base) return deepest_data_base;
    return static_cast<int16_t>(depth);
}

char* format_size(int32_t size, char* buffer) {
    // Divisions drop the remainder: 1536000 bytes shows as 1 Mbytes.
    if (size >= megabyte) {
        std::snprintf(buffer, size_form_room, "%4ld Mbytes", static_cast<long>(size / megabyte));
    } else if (size >= kilobyte) {
        std::snprintf(buffer, size_form_room, "%4ld Kbytes", static_cast<long>(size / kilobyte));
    } else {
        std::snprintf(buffer, size_form_room, "%4ld bytes", static_cast<long>(size));
    }
    return buffer;
}

void format_size_trimmed(int32_t size, char* buffer) {
    format_size(size, buffer);
    size_t blanks = std::strspn(buffer, " ");
    std::memmove(buffer, buffer + blanks, std::strlen(buffer + blanks) + 1);
}

void format_size_short(char* buffer, int32_t size) {
    int32_t kilobytes = size / kilobyte;
    if (kilobytes * kilobyte == size) {
        std::snprintf(buffer, size_form_room, "%ldK", static_cast<long>(kilobytes));
    } else {
        std::snprintf(buffer, size_form_room, "%ld", static_cast<long>(size));
    }
}

int32_t parse_size(const char* text) {
    // Only the first K, k, M or m of the whole text decides the unit, wherever
    // it stands; the number is read from the text in front of it.
    char number[size_text_room];
    int length = 0;
    while (text[length] != '\0' && !is_unit_letter(text[length]) && length < size_text_room - 1) {
        number[length] = text[length];
        ++length;
    }
    number[length] = '\0';

    uint32_t multiplier = 1;
    const char* unit = std::strpbrk(text, "KkMm");
    if (unit != nullptr)
        multiplier = (*unit == 'K' || *unit == 'k') ? uint32_t{kilobyte} : uint32_t{megabyte};

    // The number is a 16-bit value, as typed sizes always were: 70000 reads
    // as 4464 and 40000 as a negative number.
    int16_t count = decimal_value(number);
    if (count < 0) return -1;
    // The product is a 32-bit two's-complement size, so 2048M wraps to
    // -2147483648 and 4096M to 0; it is formed unsigned to wrap by definition.
    return static_cast<int32_t>(static_cast<uint32_t>(count) * multiplier);
}

const char* next_size_token(char* token, const char* position) {
    int length = 0;
    auto take = [&](char c) {
        if (length < size_text_room - 1) token[length++] = c;
    };
    while (*position == ' ') ++position;
    while (*position != '\0' && *position != ' ') take(*position++);

    const char* next = position;
    while (*next == ' ') ++next;
    if (starts_unit_word(*next)) {
        // "1 Mbytes": the blanks and the unit word belong to the number.
        while (position != next) take(*position++);
        while (*position != '\0' && *position != ' ') take(*position++);
    } else {
        position = next;
    }
    token[length] = '\0';
    return position;
}

char* upper_case(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    }
    return text;
}
