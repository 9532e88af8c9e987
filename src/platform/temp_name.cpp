#include "platform/temp_name.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/signal_cleanup.h"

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

int make_temp_name(char* name) {
    unsigned number = process_number();
    const size_t end = std::strlen(name);
    const size_t first = x_run_start(name);
    const size_t run = end - first;
    if (run == 0) return 1;
    // Rightmost X first: the least significant digit; positions beyond the
    // number's digits get 0.
    for (size_t i = end; i > first; --i) {
        name[i - 1] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    if (run != 6) return 1;
    // Six positions leave one to spare (the process number has at most five
    // digits): it becomes a letter until the name is free.
    while (file_exists(name)) {
        if (!next_letter(name[first])) return 1;
    }
    return 0;
}

size_t apply_temp_name_rule(char* name) {
    const size_t first = x_run_start(name);
    const bool has_x = name[first] != '\0';
    make_temp_name(name);
    return has_x ? first : no_letter;
}

namespace {

WorkFileObserver* observer = nullptr;

}  // namespace

void set_work_file_observer(WorkFileObserver* watcher) {
    observer = watcher;
}

void work_file_gone(const char* name) {
    forget_on_signal(name);
    if (observer != nullptr) observer->gone(name);
}

FileHandle create_work_file(char* name, size_t letter_at, Sharing sharing) {
    constexpr unsigned mode = open_read_write | open_binary | open_create | open_new;
    for (;;) {
        // Noted before the file exists, so that a termination at any moment
        // finds it.
        const int slot = remove_on_signal(name, RemovalOrder::on_termination);
        const FileHandle handle = open_file(name, mode, sharing);
        if (handle >= 0) {
            FileIdentity file;
            if (observer != nullptr && identify_file(handle, file)) observer->made(name, file);
            return handle;
        }
        const int error = errno;
        forget_on_signal(slot);
        errno = error;
        if (error != EEXIST) return handle;
        if (letter_at == no_letter || !next_letter(name[letter_at])) break;
    }
    errno = EEXIST;
    return -1;
}

FileHandle open_own_temp_file(char* name, Sharing sharing) {
    const size_t first = apply_temp_name_rule(name);
    const char rule_place = first == no_letter ? '\0' : name[first];
    const FileHandle handle = create_work_file(name, first, sharing);
    // Every name is taken: whatever holds the rule's name belongs to someone
    // else, or was planted there, and is not to be written as this
    // station's work file.
    if (handle < 0 && errno == EEXIST && first != no_letter) name[first] = rule_place;
    return handle;
}
