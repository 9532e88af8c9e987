// The running counts of row 10, put together without the printf machinery:
// the hard disk access load writes its line at every step, and formatting
// must not cost as much as the step's seek.
#pragma once

#include <cstdint>

class CountLine {
public:
    // Decimal digits, with a minus sign for a negative value (as %d gives).
    CountLine& number(int64_t value) {
        char digits[24];
        int n = 0;
        uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[n++] = '-';
        while (n > 0 && length_ < room - 1) text_[length_++] = digits[--n];
        text_[length_] = '\0';
        return *this;
    }

    CountLine& text(const char* words) {
        while (*words != '\0' && length_ < room - 1) text_[length_++] = *words++;
        text_[length_] = '\0';
        return *this;
    }

    const char* c_str() const { return text_; }

private:
    static constexpr int room = 96;
    char text_[room] = {};
    int length_ = 0;
};
