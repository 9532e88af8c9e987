/*
 * Checks how sizes are read, shown and split into tokens, and then how the whole setup table is
 * normalised. The first groups call one function at a time and compare with tables of cases,
 * mostly through guarded buffers. The fixture tests type raw text with set_value, call
 * normalize_setup, and look at two results that must agree: the rewritten texts and the parsed
 * numbers in setup_values(). The table outlives a single case, so the loops that use it call
 * reset_setup before typing the next value.
 */
#include "setup/sizes.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

// The character at index i is the key of item i in setup_table. The keys go on from 9 to A, so '0'
// + i would be wrong for the last two items.
constexpr const char* setup_keys = "0123456789AB";

// A buffer with guard bytes behind its room, to see that nothing is written
// past it.
template <int Room>
struct GuardedBuffer {
    char text[Room];
    // Unsigned, because guard_intact compares with 0xA5, which is 165; a signed char with the same
    // bits would be -91 and not match.
    unsigned char guard[16];
    GuardedBuffer() {
        // Filled without a terminator, so a function that forgets to write one leaves visible
        // rubbish instead of passing on a lucky zero byte.
        std::memset(text, '#', sizeof text);
        std::memset(guard, 0xA5, sizeof guard);
    }
    bool guard_intact() const {
        for (unsigned char byte : guard) {
            if (byte != 0xA5) return false;
        }
        return true;
    }
};

// Collects sizes up to the zero that ends the list. The index is tested before the slot is read,
// so a list without an end yields nine entries and fails the comparison instead of overrunning the
// array.
std::vector<int32_t> record_list() {
    std::vector<int32_t> sizes;
    for (int i = 0; i < 9 && setup_values().record_sizes[i] != 0; ++i)
        sizes.push_back(setup_values().record_sizes[i]);
    return sizes;
}

void set_value(char key, const std::string& text) {
    copy_text(setup_value(key), setup_value_room, text.c_str());
}

// Copies the texts, because pointers into the table would make a before-and-after comparison
// compare the table with itself.
std::array<std::string, setup_item_count> table_values() {
    std::array<std::string, setup_item_count> values;
    for (int i = 0; i < setup_item_count; ++i) values[i] = setup_table[i].value;
    return values;
}

const std::vector<int32_t> default_sizes = {512, 4096, 16384};

}  // namespace

// ---- Display forms ---------------------------------------------------------

TEST(FormatSizeTest, LongForm) {
    struct Case {
        int32_t size;
        const char* text;
    };
    // The number is right-aligned in at least four columns, and the remainder is cut off: 1048575
    // / 1024 gives 1023 Kbytes, 1536000 / 1048576 gives 1 Mbytes. Negative counts stay in bytes
    // whatever their magnitude, which makes INT32_MIN the longest form here with 17 characters.
    const Case cases[] = {
        {512, " 512 bytes"},
        {102400, " 100 Kbytes"},
        {1048576, "   1 Mbytes"},
        {0, "   0 bytes"},
        {-1, "  -1 bytes"},
        {1023, "1023 bytes"},
        {1024, "   1 Kbytes"},
        {2047, "   1 Kbytes"},
        {1048575, "1023 Kbytes"},
        {1536000, "   1 Mbytes"},
        {16384, "  16 Kbytes"},
        {INT32_MAX, "2047 Mbytes"},
        {INT32_MIN, "-2147483648 bytes"},
        {-99999, "-99999 bytes"},
    };
    for (const Case& c : cases) {
        GuardedBuffer<size_form_room> buffer;
        EXPECT_EQ(format_size(c.size, buffer.text), buffer.text);
        EXPECT_STREQ(buffer.text, c.text) << c.size;
        EXPECT_TRUE(buffer.guard_intact()) << c.size;

        GuardedBuffer<size_form_room> trimmed;
        format_size_trimmed(c.size, trimmed.text);
        std::string expected = c.text;
        expected.erase(0, expected.find_first_not_of(' '));
        EXPECT_EQ(trimmed.text, expected) << c.size;
        EXPECT_TRUE(trimmed.guard_intact()) << c.size;
    }
}

TEST(FormatSizeTest, ShortForm) {
    struct Case {
        int32_t size;
        const char* text;
    };
    // K is used when the count divides by 1024 without remainder, so nothing is lost: 16384
    // becomes 16K, while 16383 and 1025 keep their digits. Zero divides evenly too and gives 0K.
    // There is no larger unit, hence -2097152K for INT32_MIN.
    const Case cases[] = {
        {4096, "4K"},
        {16384, "16K"},
        {512, "512"},
        {1000, "1000"},
        {1024, "1K"},
        {1, "1"},
        {16383, "16383"},
        {1025, "1025"},
        {0, "0K"},
        {-2048, "-2K"},
        {INT32_MIN, "-2097152K"},
        {INT32_MAX, "2147483647"},
    };
    for (const Case& c : cases) {
        GuardedBuffer<size_form_room> buffer;
        format_size_short(buffer.text, c.size);
        EXPECT_STREQ(buffer.text, c.text) << c.size;
        EXPECT_TRUE(buffer.guard_intact()) << c.size;
    }
}

// ---- Reading size texts ----------------------------------------------------

TEST(ParseSizeTest, Examples) {
    struct Case {
        const char* text;
        int32_t bytes;
    };
    // The number ends at the first non-digit and is kept in signed 16 bits: 70000 - 65536 = 4464,
    // but 40000 becomes -25536. A negative count gives -1, with or without a unit. The product
    // with the unit then wraps at 32 bits: 3000M is 3145728000, and less 4294967296 that is
    // -1149239296. A negative result can therefore come from the count, as -1, or from the
    // product, as a large number.
    const Case cases[] = {
        {"1MB", 1048576},
        {"100K", 102400},
        {"4 Kbytes", 4096},
        {"512", 512},
        {"512 bytes", 512},
        {"1.5M", 1048576},
        {"-5K", -1},
        {"", 0},
        {"K", 0},
        {"blocks", 0},
        {"5 blocks", 5120},  // the k of blocks is the first unit letter
        {"2 mice", 2097152},
        {"3k", 3072},
        {"1mb", 1048576},
        {"+7K", 7168},
        {" \t12", 12},
        {"12abc", 12},
        {"1e5K", 1024},
        {"12 3K", 12288},  // digits after the number's first non-digit are ignored
        {"-0", 0},
        {"-5", -1},
        {"-5 bytes", -1},
        {"- 5K", 0},  // no digit right behind the sign
        {"32767", 32767},
        {"32767K", 33553408},
        {"32768", -1},
        {"70000", 4464},
        {"40000", -1},
        {"65536", 0},
        {"65537K", 1024},
        {"131073", 1},
        {"123456789", -1},
        {"2047M", 2146435072},
        {"2048M", INT32_MIN},
        {"3000M", -1149239296},
        {"4096M", 0},
        {"5000M", 947912704},
        {"32767M", -1048576},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(ParseSizeTest, LongTextsAreReadWithoutOverflow) {
    // A whole value of digits: only the number modulo 65536 counts.
    EXPECT_EQ(parse_size(std::string(79, '7').c_str()), 7281);
    // Below 32768 like the result for the sevens, so neither turns into -1. The two confirm each
    // other: 7 * 29127 = 203889, less 3 * 65536 is 7281.
    EXPECT_EQ(parse_size(std::string(79, '1').c_str()), 29127);
    EXPECT_EQ(parse_size((std::string(70, '0') + "12K").c_str()), 12288);
    EXPECT_EQ(parse_size((std::string(78, ' ') + "9").c_str()), 9);
    // Texts longer than a value are not expected, but must not overrun.
    EXPECT_EQ(parse_size((std::string(300, ' ') + "9K").c_str()), 0);
    EXPECT_EQ(parse_size((std::string(300, 'x') + "M").c_str()), 0);
}

// ---- Tokens of the TIMED value ---------------------------------------------

TEST(NextSizeTokenTest, SplitsNumbersWithTheirUnitWords) {
    struct Step {
        std::string token;
        std::string rest;  // where the search goes on
    };
    struct Case {
        std::string text;
        std::vector<Step> steps;
    };
    // A number takes the next word as its unit if that word begins with k, m or b in either case;
    // x stays a token of its own. The rest shows how far the look-ahead went: in "5 x 6" it has
    // skipped the blank and stands at "x 6", but behind a unit word taken after a blank, as in "1
    // Mbytes  512", it still stands at the blanks.
    const Case cases[] = {
        {"1 Mbytes  512  4K", {{"1 Mbytes", "  512  4K"}, {"512", "4K"}, {"4K", ""}}},
        {"1MB  512", {{"1MB", "512"}, {"512", ""}}},
        {"1MB  512  4K  16K",
         {{"1MB", "512  4K  16K"}, {"512", "4K  16K"}, {"4K", "16K"}, {"16K", ""}}},
        {"512 bytes 512 4K", {{"512 bytes", " 512 4K"}, {"512", "4K"}, {"4K", ""}}},
        {"  12   bytes x", {{"12   bytes", " x"}, {"x", ""}}},
        {"5 x 6", {{"5", "x 6"}, {"x", "6"}, {"6", ""}}},
        {"7 M", {{"7 M", ""}}},
        {"2 k 3 b 4", {{"2 k", " 3 b 4"}, {"3 b", " 4"}, {"4", ""}}},
        {"1 KB MB", {{"1 KB", " MB"}, {"MB", ""}}},
        {"9   ", {{"9", ""}}},
        {"", {{"", ""}}},
        {"    ", {{"", ""}}},
        {"1\tK", {{"1\tK", ""}}},  // only the blank separates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.text + '"');
        const char* position = c.text.c_str();
        for (const Step& step : c.steps) {
            GuardedBuffer<size_text_room> token;
            const char* next = next_size_token(token.text, position);
            EXPECT_EQ(std::string(token.text), step.token);
            // These checks stop the test before a string is built from the pointer, since reading
            // outside the text would be undefined.
            ASSERT_GE(next, c.text.c_str());
            ASSERT_LE(next, c.text.c_str() + c.text.size());
            EXPECT_EQ(std::string(next), step.rest);
            position = next;
        }
    }
}

TEST(NextSizeTokenTest, NeverWritesPastTheTokenRoom) {
    struct Case {
        const char* name;
        std::string text;
        std::string token;
    };
    // A token holds up to 79 characters and a terminator. The first three texts are exactly that
    // long, such as 1 + 76 + 2, and must come through whole; the last two are cut to 79.
    const Case cases[] = {
        {"79-character value of one token", std::string(79, '5'), std::string(79, '5')},
        {"79-character number and unit", "1" + std::string(76, ' ') + "Kb",
         "1" + std::string(76, ' ') + "Kb"},
        {"unit word to the end of a value", "1 M" + std::string(76, 'b'),
         "1 M" + std::string(76, 'b')},
        {"300-character word", std::string(300, 'w'), std::string(79, 'w')},
        {"number, 200 blanks and a unit", "1" + std::string(200, ' ') + "Kbytes",
         "1" + std::string(78, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer<size_text_room> token;
        const char* next = next_size_token(token.text, c.text.c_str());
        EXPECT_TRUE(token.guard_intact());
        EXPECT_EQ(std::string(token.text), c.token);
        // If the pointer stopped at the cut instead, the remaining letters of a long word would
        // come back as further tokens.
        EXPECT_EQ(next, c.text.c_str() + c.text.size())
            << "the search goes on behind the whole token";
    }
}

TEST(UpperCaseTest, OnlyLowerCaseLettersChange) {
    // The characters ` and { are the neighbours of a and z, @ and [ those of A and Z, so a range
    // that is off by one shows here. The last two bytes are negative where char is signed. An
    // array is needed because upper_case works in place.
    char text[] = "data.idx az AZ 09 {}`@[~ \xe9\x80";
    EXPECT_EQ(upper_case(text), text);
    EXPECT_STREQ(text, "DATA.IDX AZ AZ 09 {}`@[~ \xe9\x80");
    char empty[] = "";
    EXPECT_STREQ(upper_case(empty), "");
}

// ---- Normalising the setup table -------------------------------------------

class NormalizeSetupTest : public StationTest {};

TEST_F(NormalizeSetupTest, TimedFileAndRecordSizes) {
    struct Case {
        std::string value;
        std::string rewritten;
        std::vector<int32_t> sizes;
    };
    // The first token is the file size; zero or less becomes 1 Mbytes, as with 4096M, which wraps
    // to 0. Of the record sizes behind it, those of zero or less are dropped, those above 16384
    // are lowered to 16384, and the first eight left are kept. A dropped size uses up no place. If
    // none is left, the default three step in. Wrapping comes before these limits, so 70000 is
    // kept as 4464.
    const Case cases[] = {
        {"1MB  512  4K  16K", "1 Mbytes  512  4K  16K", default_sizes},
        {"", "1 Mbytes  512  4K  16K", default_sizes},
        {"      ", "1 Mbytes  512  4K  16K", default_sizes},
        {"1500K 20K 1000", "1 Mbytes  16K  1000", {16384, 1000}},
        {"2 Kbytes 0 -5 512", "2 Kbytes  512", {512}},
        {"512 bytes 512 4K", "512 bytes  512  4K", {512, 4096}},
        {"70000", "4 Kbytes  512  4K  16K", default_sizes},
        {"40000 1K", "1 Mbytes  1K", {1024}},
        {"2048M 2K", "1 Mbytes  2K", {2048}},
        {"4096M 2K", "1 Mbytes  2K", {2048}},
        {"1MB 0 -1 K abc", "1 Mbytes  512  4K  16K", default_sizes},
        {"1MB 70000 40000", "1 Mbytes  4464", {4464}},
        {"1MB 16K 17K 1M 2048M", "1 Mbytes  16K  16K  16K", {16384, 16384, 16384}},
        {"4K", "4 Kbytes  512  4K  16K", default_sizes},
        {"3 Mbytes  1 Kbytes  2 bytes", "3 Mbytes  1K  2", {1024, 2}},
        {"1m 1k", "1 Mbytes  1K", {1024}},
        {"100 Kbytes 1 2 3 4 5 6 7 8 9",
         "100 Kbytes  1  2  3  4  5  6  7  8",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"100 Kbytes 0 1 2 3 -4 4 5 6 7 8 9",
         "100 Kbytes  1  2  3  4  5  6  7  8",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"2047M 16383 16383 16383 16383 16383 16383 16383 16383",
         "2047 Mbytes  16383  16383  16383  16383  16383  16383  16383  16383",
         std::vector<int32_t>(8, 16383)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.value + '"');
        reset_setup();
        set_value('3', c.value);
        normalize_setup();
        EXPECT_EQ(std::string(setup_value('3')), c.rewritten);
        EXPECT_EQ(record_list(), c.sizes);
    }
}

TEST_F(NormalizeSetupTest, EightRecordSizesEndWithAZeroInTheNinthSlot) {
    set_value('3', "1MB 1K 2K 3K 4K 5K 6K 7K 8K");
    normalize_setup();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(setup_values().record_sizes[i], 1024 * (i + 1)) << i;
    EXPECT_EQ(setup_values().record_sizes[8], 0);
    EXPECT_STREQ(setup_value('3'), "1 Mbytes  1K  2K  3K  4K  5K  6K  7K  8K");
    EXPECT_STREQ(setup_value('4'), "100 Kbytes");
    EXPECT_STREQ(setup_value('5'), "5 levels");

    // A shorter list afterwards leaves nothing of the longer one behind.
    set_value('3', "1MB 3K");
    // There is no reset_setup before this, since the longer list has to be in place. The slots are
    // read directly below because record_list would stop at the first zero and miss leftovers
    // behind it.
    normalize_setup();
    EXPECT_EQ(setup_values().record_sizes[0], 3072);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(setup_values().record_sizes[i], 0) << i;
}

TEST_F(NormalizeSetupTest, FullLengthTimedValues) {
    const std::string values[] = {
        "1 " + std::string(77, ' '),
        std::string(79, '9'),
        "1M " + std::string(76, 'K'),
        [] {
            // Adds " 1" 38 times, 3 + 2 * 38 = 79 characters, offering far more than eight sizes.
            std::string text = "1MB";
            while (text.size() + 2 <= 79) text += " 1";
            return text;
        }(),
        "1" + std::string(76, ' ') + "K9",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ASSERT_LE(value.size(), 79u);
        reset_setup();
        set_value('3', value);
        normalize_setup();
        // The longest rewritten value is "2047 Mbytes", 11 characters, with eight sizes of two
        // blanks and five digits: 11 + 8 * 7 = 67. It stays shorter than the 79 characters typed.
        EXPECT_LE(std::strlen(setup_value('3')), 67u);
        EXPECT_GE(record_list().size(), 1u);
        EXPECT_LE(record_list().size(), 8u);
    }
}

TEST_F(NormalizeSetupTest, DepthIsLimitedToTwoToSevenLevels) {
    struct Case {
        const char* value;
        const char* rewritten;
    };
    // The number wraps at 16 bits before it is limited: 70002 - 65536 = 4466 is lowered to 7,
    // while 65540 - 65536 = 4 is in range. Text without a number reads as 0 and is raised to 2.
    const Case cases[] = {
        {"1", "2 levels"},     {"9", "7 levels"},     {"abc", "2 levels"},
        {"4", "4 levels"},     {"", "2 levels"},      {"-3", "2 levels"},
        {"7", "7 levels"},     {"2", "2 levels"},     {" 3 levels", "3 levels"},
        {"70002", "7 levels"}, {"65540", "4 levels"}, {"6 deep", "6 levels"},
    };
    for (const Case& c : cases) {
        reset_setup();
        set_value('5', c.value);
        normalize_setup();
        EXPECT_STREQ(setup_value('5'), c.rewritten) << '"' << c.value << '"';
    }
}

TEST_F(NormalizeSetupTest, HardDiskAccessFileSize) {
    struct Case {
        const char* value;
        const char* rewritten;
    };
    // Unlike the TIMED file size, an empty or zero value gets no default here. A product that
    // wraps to a positive number is shown as it is: 5000M gives 5000 - 4096 = 904 Mbytes. A
    // negative one is a multiple of 65536, so its digits would read back as 0; writing 0 bytes at
    // once keeps a second pass from changing the text.
    const Case cases[] = {
        {"100K", "100 Kbytes"},
        {"2M", "2 Mbytes"},
        {"0", "0 bytes"},
        {"", "0 bytes"},
        {"abc", "0 bytes"},
        {"-5", "-1 bytes"},
        {"-5K", "-1 bytes"},
        {"1500", "1 Kbytes"},
        {"512 bytes", "512 bytes"},
        {"100 Kbytes", "100 Kbytes"},
        {"4096M", "0 bytes"},
        {"5000M", "904 Mbytes"},
        // Wrapped to a negative count: shown as the 0 bytes that it reads as.
        {"2048M", "0 bytes"},
        {"3000M", "0 bytes"},
    };
    for (const Case& c : cases) {
        reset_setup();
        set_value('4', c.value);
        normalize_setup();
        EXPECT_STREQ(setup_value('4'), c.rewritten) << '"' << c.value << '"';
    }
}

TEST_F(NormalizeSetupTest, BeepIsYesUnlessItBeginsWithN) {
    struct Case {
        const char* value;
        const char* rewritten;
    };
    // Leading blanks are skipped and the next character decides, so "y n" is Yes. A tab is not
    // skipped, which makes "\tn" a Yes.
    const Case cases[] = {
        {"no", "No"},   {"N", "No"},  {" n", "No"},   {"   Nope", "No"}, {"No", "No"},
        {"yes", "Yes"}, {"x", "Yes"}, {"", "Yes"},    {"    ", "Yes"},   {"Yes", "Yes"},
        {"\tn", "Yes"}, {"0", "Yes"}, {"y n", "Yes"},
    };
    for (const Case& c : cases) {
        reset_setup();
        set_value('B', c.value);
        normalize_setup();
        EXPECT_STREQ(setup_value('B'), c.rewritten) << '"' << c.value << '"';
    }
}

TEST_F(NormalizeSetupTest, FileNamesAreUpperCasedAndFreeTextStaysAsTyped) {
    // Items 1 and 2 contain "4 mbit" and "2k", which would come out changed if size reading
    // reached the free texts.
    set_value('0', "ann lee");
    set_value('1', "token ring, 4 mbit");
    set_value('2', "quiet night 2k");
    set_value('6', "tmpxxxxx");
    set_value('7', "data.idx");
    set_value('8', "data.dat");
    set_value('9', "sub/res.txt");
    set_value('A', "res.csv");
    normalize_setup();
    EXPECT_STREQ(setup_value('0'), "ann lee");
    EXPECT_STREQ(setup_value('1'), "token ring, 4 mbit");
    EXPECT_STREQ(setup_value('2'), "quiet night 2k");
    EXPECT_STREQ(setup_value('6'), "TMPXXXXX");
    EXPECT_STREQ(setup_value('7'), "DATA.IDX");
    EXPECT_STREQ(setup_value('8'), "DATA.DAT");
    EXPECT_STREQ(setup_value('9'), "SUB/RES.TXT");
    EXPECT_STREQ(setup_value('A'), "RES.CSV");
}

TEST_F(NormalizeSetupTest, TheRawDefaultsNormaliseToTheirCanonicalForms) {
    normalize_setup();
    const std::array<std::string, setup_item_count> expected = {
        "Unspecified",
        "Unspecified",
        "",
        "1 Mbytes  512  4K  16K",
        "100 Kbytes",
        "5 levels",
        "TMPXXXXX",
        "VEXBENCH.IDX",
        "VEXBENCH.DAT",
        "VEXBENCH.TXT",
        "VEXBENCH.CSV",
        "Yes",
    };
    EXPECT_EQ(table_values(), expected);
    EXPECT_EQ(record_list(), default_sizes);
}

// Whatever was typed, a normalised table normalises to itself.
TEST_F(NormalizeSetupTest, NormalisingTwiceChangesNothingTheSecondTime) {
    using Values = std::array<const char*, setup_item_count>;
    // Columns follow setup_keys, so the fourth to sixth texts are the TIMED sizes, the disk file
    // size and the depth. The first pass may lose precision, but what it writes must read back to
    // the same text: 1500K becomes 1 Mbytes and 20K becomes 16K, and both then stay as they are.
    const Values tables[] = {
        {"Unspecified", "Unspecified", "", "1MB  512  4K  16K", "100K", "5", "TMPXXXXX",
         "VEXBENCH.IDX", "VEXBENCH.DAT", "VEXBENCH.TXT", "VEXBENCH.CSV", "Yes"},
        {"", "", "", "", "", "", "", "", "", "", "", ""},
        {"  ", "  ", "  ", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   "},
        {"a", "b", "c", "1500K 20K 1000", "2048M", "9", "tmp", "x.idx", "x.dat", "x.txt", "x.csv",
         " n"},
        {"a", "b", "c", "2 Kbytes 0 -5 512", "3000M", "1", "t", "i", "d", "r", "c", "no"},
        {"a", "b", "c", "100 Kbytes 1 2 3 4 5 6 7 8 9", "-5", "abc", "t", "i", "d", "r", "c", "x"},
        {"a", "b", "c", "70000", "70000", "70000", "t", "i", "d", "r", "c", "N"},
        {"a", "b", "c", "40000 40000", "40000", "40000", "t", "i", "d", "r", "c", "N"},
        {"a", "b", "c", "2048M 2048M", "4096M", "-70000", "t", "i", "d", "r", "c", "N"},
        {"a", "b", "c", "1 M 2 k 3 b 1e5", "5000M", "4 levels", "t", "i", "d", "r", "c", "N"},
        {"a", "b", "c", "2047M 16383 1023 1025 17K 1 2 3 4", "1.5M", "6", "t", "i", "d", "r", "c",
         "Y"},
        {"a", "b", "c", "1536000 1536", "1048575", "7", "t", "i", "d", "r", "c", "Y"},
        {"a", "b", "c", "512 bytes 512 4K", "1023", "2", "t", "i", "d", "r", "c", "Y"},
        {"a", "b", "c", "K M k m", "K", "+3", "t", "i", "d", "r", "c", "Y"},
    };
    for (const Values& values : tables) {
        SCOPED_TRACE(std::string(values[3]) + " | " + values[4] + " | " + values[5]);
        reset_setup();
        for (int i = 0; i < setup_item_count; ++i) set_value(setup_keys[i], values[i]);
        normalize_setup();
        const auto once = table_values();
        const auto sizes_once = record_list();
        normalize_setup();
        EXPECT_EQ(table_values(), once);
        EXPECT_EQ(record_list(), sizes_once);
    }
}
