// The setup file as it is read at every start and after L: whatever its
// bytes, the table holds values of at most 79 characters, normalises to
// itself, gives the TIMED Test usable record sizes, and the main menu draws.
#include <cstring>

#include "console/console.h"
#include "fuzz_support.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/driver.h"

namespace {

constexpr const char* input_name = "FUZZ.ARG";

// Counts the sizes before the first 0, looking at nine entries at most. Eight sizes and a 0 pass,
// while nine sizes without a 0 give count 9 and fail.
void check_record_sizes() {
    int count = 0;
    while (count < 9 && setup_values().record_sizes[count] != 0) {
        fuzz::expect(
            setup_values().record_sizes[count] >= 1 && setup_values().record_sizes[count] <= 16384,
            "record size outside 1 to 16384");
        ++count;
    }
    fuzz::expect(count >= 1 && count <= 8, "not 1 to 8 record sizes ended by a 0");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Done once before any input, since each run writes its setup file under a relative name.
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_whole(input_name, data, size);
    // The table is shared by all runs, so values of the previous input are cleared before this one
    // is loaded.
    reset_setup();
    std::strcpy(setup_file_name, input_name);
    load_setup();
    fuzz::expect(setup_saved == 1, "a readable setup file did not count as saved");

    char values[setup_item_count][setup_value_room];
    for (int i = 0; i < setup_item_count; ++i) {
        // Checked first, because strlen, strpbrk and the later strcmp need a NUL inside the room.
        fuzz::expect(std::memchr(setup_table[i].value, '\0', setup_value_room) != nullptr,
                     "value not terminated");
        fuzz::expect(std::strlen(setup_table[i].value) <= 79, "value longer than 79 characters");
        fuzz::expect(std::strpbrk(setup_table[i].value, "\r\n") == nullptr,
                     "line end kept in a value");
        std::memcpy(values[i], setup_table[i].value, setup_value_room);
    }
    check_record_sizes();
    int32_t sizes[9];
    std::memcpy(sizes, setup_values().record_sizes, sizeof sizes);

    // Loading must already leave normalised values, so this further pass may change neither the
    // texts nor the nine record size entries copied above.
    normalize_setup();
    for (int i = 0; i < setup_item_count; ++i)
        fuzz::expect(std::strcmp(values[i], setup_table[i].value) == 0,
                     "a read setup is not normalised");
    fuzz::expect(std::memcmp(sizes, setup_values().record_sizes, sizeof sizes) == 0,
                 "record sizes changed on a second pass");
    fuzz::expect(setup_values().timed_file_size > 0, "TIMED file size not positive");

    fuzz::WatchedConsole console;
    // The key is queued before the menu is called, so the menu finds it waiting and must hand back
    // that same key.
    console.push_key('X');
    fuzz::expect(main_menu() == 'X', "main menu did not return its key");
    fuzz::expect(console.scrolls == 0, "main menu scrolled the screen");
    fuzz::expect(console.trimmed_from(1, 10) == title_line, "main menu title moved");
    return 0;
}
