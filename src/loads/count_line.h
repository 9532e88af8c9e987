// The running counts of row 10, put together without the printf machinery.
// The loads once wrote their line at every step, where this took the data
// base load from 0.93 to 0.957 of its minimal replay; now a line is put
// together only when the screen is looked at (at each refresh of the
// terminal, at each reading of a test's screen), but a test may look between
// any two steps, and the line stays cheap wherever it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CountLine {
  public:
    // The longest line, its closing NUL included.
    static constexpr int room = 96;

    // Only what has been put together is ever read, so the rest of the text
    // stays unset.
    CountLine() { text_[0] = '\0'; }

    // Decimal digits, with a minus sign for a negative value (as %d gives).
    CountLine& number(int64_t value) {
        // The digits are made from the last one back, two at a time, into
        // the end of a buffer that holds the longest number, then taken as
        // one piece.
        char digits[20];
        char* first = digits + sizeof digits;
        uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        while (magnitude >= 100) {
            const char* pair = digit_pairs + magnitude % 100 * 2;
            magnitude /= 100;
            *--first = pair[1];
            *--first = pair[0];
        }
        if (magnitude >= 10) {
            const char* pair = digit_pairs + magnitude * 2;
            *--first = pair[1];
            *--first = pair[0];
        } else {
            *--first = static_cast<char>('0' + magnitude);
        }
        if (value < 0) *--first = '-';
        return append(first, static_cast<size_t>(digits + sizeof digits - first));
    }

    // Right-aligned in `width` columns, as %<width>d gives: blanks in front
    // of a shorter number, a longer one whole.
    CountLine& number(int64_t value, int width) {
        const int start = length_;
        number(value);
        const int digits = length_ - start;
        if (digits >= width || length_ + (width - digits) > room - 1) return *this;
        const int pad = width - digits;
        std::memmove(text_ + start + pad, text_ + start, static_cast<size_t>(digits) + 1);
        std::memset(text_ + start, ' ', static_cast<size_t>(pad));
        length_ += pad;
        return *this;
    }

    CountLine& text(const char* words) { return append(words, std::strlen(words)); }

    const char* c_str() const { return text_; }
    size_t length() const { return static_cast<size_t>(length_); }

    // Copies the text with its terminator into a buffer of `space`
    // characters, cut to fit; the length copied.
    size_t copy_to(char* text, size_t space) const {
        if (space == 0) return 0;
        size_t count = length();
        if (count > space - 1) count = space - 1;
        std::memcpy(text, text_, count);
        text[count] = '\0';
        return count;
    }

  private:
    // What does not fit is cut.
    CountLine& append(const char* piece, size_t count) {
        const auto free = static_cast<size_t>(room - 1 - length_);
        if (count > free) count = free;
        std::memcpy(text_ + length_, piece, count);
        length_ += static_cast<int>(count);
        text_[length_] = '\0';
        return *this;
    }

    static constexpr char digit_pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char text_[room];
    int length_ = 0;
};
