#include "platform/temp_name.h"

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
