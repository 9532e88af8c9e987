#include "platform/temp_name.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"

int make_temp_name(char* name) {
    unsigned number = process_number();
    const size_t end = std::strlen(name);
    size_t first = end;
    while (first > 0 && name[first - 1] == 'X') --first;
    const size_t run = end - first;
    if (run == 0) return 1;
    // Rightmost X first: the least significant digit; positions beyond the
    // number's digits get 0.
    for (size_t i = end; i > first; --i) {
        name[i - 1] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    if (run != 6) return 1;
    if (!file_exists(name)) return 0;
    // Six positions leave one to spare (the process number has at most five
    // digits): it becomes a letter until the name is free.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        name[first] = letter;
        if (!file_exists(name)) return 0;
    }
    return 1;
}

namespace {

// Where the template's run of X begins; the length of the name when it has none.
size_t x_run_start(const char* name) {
    size_t first = std::strlen(name);
    while (first > 0 && name[first - 1] == 'X') --first;
    return first;
}

// The next name to try at the run's first position: a after a digit, then
// the next letter. False when z has been tried.
bool next_letter(char& place) {
    if (place >= 'a' && place < 'z') {
        ++place;
        return true;
    }
    if (place == 'z') return false;
    place = 'a';
    return true;
}

}  // namespace

void make_free_temp_name(char* name) {
    const size_t first = x_run_start(name);
    const bool has_x = name[first] != '\0';
    make_temp_name(name);
    if (!has_x) return;
    char rule_name[temp_name_room];
    std::strncpy(rule_name, name, sizeof rule_name - 1);
    rule_name[sizeof rule_name - 1] = '\0';
    while (file_exists(name)) {
        if (!next_letter(name[first])) {
            std::strcpy(name, rule_name);
            return;
        }
    }
}

FileHandle open_own_temp_file(char* name, Sharing sharing) {
    const size_t first = x_run_start(name);
    const bool has_x = name[first] != '\0';
    make_temp_name(name);
    constexpr unsigned mode = open_read_write | open_binary | open_create;
    if (!has_x) return open_file(name, mode, sharing);
    char rule_name[temp_name_room];
    std::strncpy(rule_name, name, sizeof rule_name - 1);
    rule_name[sizeof rule_name - 1] = '\0';
    for (;;) {
        const FileHandle handle = open_file(name, mode | open_new, sharing);
        if (handle >= 0 || errno != EEXIST) return handle;
        if (!next_letter(name[first])) break;
    }
    std::strcpy(name, rule_name);
    return open_file(name, mode, sharing);
}
