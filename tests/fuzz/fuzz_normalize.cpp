// normalize_setup over twelve arbitrary values (the input's lines): every
// value keeps to its room and its canonical form, and a second pass changes
// nothing.
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"

namespace {

bool has_lower_case(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The setup table outlives a run, so it is reset first. Items for which the input has no line
    // keep what the reset gave them.
    reset_setup();
    // Line i of the input becomes value i, cut to 79 characters; a NUL ends a value early.
    size_t at = 0;
    // The bound is at <= size, so an empty last line still counts: "a\n" sets value 0 to "a" and
    // value 1 to empty, then at is 3, past size 2, and the loop ends.
    for (int i = 0; i < setup_item_count && at <= size; ++i) {
        size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        char* value = setup_table[i].value;
        // Clearing the whole room puts a NUL behind the copied bytes and leaves nothing of the
        // reset value after a shorter line.
        std::memset(value, 0, setup_value_room);
        std::memcpy(value, data + at, end - at < 79 ? end - at : 79);
        at = end + 1;
    }
    char before[setup_item_count][setup_value_room];
    for (int i = 0; i < setup_item_count; ++i)
        std::memcpy(before[i], setup_table[i].value, setup_value_room);

    normalize_setup();

    char after[setup_item_count][setup_value_room];
    for (int i = 0; i < setup_item_count; ++i) {
        // This comes before the strcmp and strlen calls below, which rely on finding a NUL within
        // the room.
        fuzz::expect(std::memchr(setup_table[i].value, '\0', setup_value_room) != nullptr,
                     "value not terminated");
        std::memcpy(after[i], setup_table[i].value, setup_value_room);
    }
    for (int i = 0; i <= 2; ++i)
        fuzz::expect(std::strcmp(before[i], after[i]) == 0, "items 0 to 2 must stay as typed");
    fuzz::expect(std::strlen(setup_value('3')) <= 67, "TIMED value longer than 67 characters");
    fuzz::expect(setup_values().timed_file_size > 0, "TIMED file size not positive");
    int count = 0;
    // Stopping at 9 keeps the scan inside the nine entries. The check after it tests count <= 8
    // before it reads the entry at count.
    while (count < 9 && setup_values().record_sizes[count] != 0) {
        fuzz::expect(
            setup_values().record_sizes[count] >= 1 && setup_values().record_sizes[count] <= 16384,
            "record size outside 1 to 16384");
        ++count;
    }
    fuzz::expect(count >= 1 && count <= 8 && setup_values().record_sizes[count] == 0,
                 "not 1 to 8 record sizes ended by a 0");
    int depth = 0;
    char levels[setup_value_room];
    fuzz::expect(std::sscanf(setup_value('5'), "%d", &depth) == 1 && depth >= 2 && depth <= 7,
                 "depth outside 2 to 7");
    // The scan alone would also accept "3" or "03 levels", so the depth is printed back and
    // compared: 3 must read exactly "3 levels".
    std::snprintf(levels, sizeof levels, "%d levels", depth);
    fuzz::expect(std::strcmp(levels, setup_value('5')) == 0, "depth not in its canonical form");
    fuzz::expect(
        std::strcmp(setup_value('B'), "Yes") == 0 || std::strcmp(setup_value('B'), "No") == 0,
        "beep neither Yes nor No");
    for (const char* key = "6789A"; *key != '\0'; ++key) {
        // Keys 6 to 9 map to items 6 to 9, and A to item 10.
        const int i = *key <= '9' ? *key - '0' : 10;
        fuzz::expect(!has_lower_case(after[i]) && std::strlen(after[i]) == std::strlen(before[i]),
                     "file name not upper-cased in place");
    }

    int32_t sizes[9];
    // Copied out before the second pass, so that the comparison below is against the first pass's
    // sizes.
    std::memcpy(sizes, setup_values().record_sizes, sizeof sizes);
    normalize_setup();
    for (int i = 0; i < setup_item_count; ++i)
        fuzz::expect(std::strcmp(after[i], setup_table[i].value) == 0,
                     "a second normalisation changed a value");
    fuzz::expect(std::memcmp(sizes, setup_values().record_sizes, sizeof sizes) == 0,
                 "a second normalisation changed the record sizes");
    return 0;
}
