/*
 * Checks that chained number and text calls on a CountLine build the same text as printf
 * formatting, against fixed strings without a width and against snprintf with a width of 5.
 */
#include "loads/count_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

TEST(CountLine, WritesNumbersInFullAsPercentDWould) {
    // INT64_MIN is the edge case: its magnitude does not fit in int64_t, so simple negation would
    // overflow.
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},         {7, "7"},
        {32768, "32768"}, {1234567890123, "1234567890123"},
        {-5, "-5"},       {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        CountLine line;
        line.number(c.value).text(" bytes");
        EXPECT_EQ(std::string(line.c_str()), std::string(c.text) + " bytes");
    }
}

TEST(CountLine, RightAlignsInAWidthAsPercentFiveLdWould) {
    // 7 is padded to "    7", while 100000 exceeds the width and must appear uncut.
    const int64_t values[] = {0, 7, 9999, 99999, 100000, -5, -2147483648LL};
    for (const int64_t value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%5ld Total  %5ld Reads", static_cast<long>(value),
                      static_cast<long>(value / 3));
        CountLine line;
        line.number(value, 5).text(" Total  ").number(value / 3, 5).text(" Reads");
        EXPECT_EQ(std::string(line.c_str()), expected);
    }
}

}  // namespace
