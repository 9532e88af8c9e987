#include "loads/count_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CountLine, WritesNumbersInFullAsPercentDWould) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {32768, "32768"},
        {1234567890123, "1234567890123"},
        {-5, "-5"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        CountLine line;
        line.number(c.value).text(" bytes");
        EXPECT_EQ(std::string(line.c_str()), std::string(c.text) + " bytes");
    }
}

}  // namespace
