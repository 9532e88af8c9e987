// The small rules other stations and earlier runs depend on exactly: the
// random sequence, the temporary names, the 16-bit number conversion, the
// text helpers and the system version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/system.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

struct RandomCase {
    bool seeded;
    uint16_t seed;
    std::vector<int> first_values;
};

TEST(Random, DrawsTheSequenceOfTheGenerator) {
    const RandomCase cases[] = {
        {false, 0, {41, 18467, 6334}},
        {true, 171, {597, 10689, 28587}},
        {true, 19, {100, 15331, 209, 888}},
    };
    const uint32_t saved = random_state();
    for (const RandomCase& c : cases) {
        if (c.seeded) {
            seed_random(c.seed);
        } else {
            set_random_state(1);  // the state of a program just started
        }
        std::vector<int> drawn;
        for (size_t i = 0; i < c.first_values.size(); ++i) drawn.push_back(next_random());
        EXPECT_EQ(drawn, c.first_values) << "seed " << c.seed;
    }
    set_random_state(saved);
}

TEST(Random, StaysInRangeAndSavesItsState) {
    seed_random(12345);
    for (int i = 0; i < 100000; ++i) {
        const int value = next_random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
    // The state wraps at 2^32 and a saved state continues the same sequence.
    const uint32_t state = random_state();
    const int a = next_random(), b = next_random();
    set_random_state(state);
    EXPECT_EQ(next_random(), a);
    EXPECT_EQ(next_random(), b);
    // A seed replaces the whole state, upper half included.
    set_random_state(0xFFFFFFFFu);
    seed_random(171);
    EXPECT_EQ(random_state(), 171u);
}

struct TempNameCase {
    const char* template_name;
    uint16_t number;
    std::vector<std::string> existing;  // files made beforehand
    const char* result;
    int status;
};

TEST(TempName, FollowsTheRule) {
    const TempNameCase cases[] = {
        {"TMPXXXXX", 15203, {}, "TMP15203", 1},  // five X: digits stay, reported failure
        {"TMPXXXXX", 7, {}, "TMP00007", 1},
        {"TMPXXXXX", 3114, {}, "TMP03114", 1},
        {"TMPXXXXX", 0, {}, "TMP00000", 1},
        {"XX", 15203, {}, "03", 1},               // the run holds only the low digits
        {"work", 3114, {}, "work", 1},            // no X: unchanged
        {"TMPXXXXXa", 3114, {}, "TMPXXXXXa", 1},  // the X must end the name
        {"", 3114, {}, "", 1},
        {"tmpxxxxx", 3114, {}, "tmpxxxxx", 1},  // upper-case X only
        {"AXXXXXX", 3114, {}, "A003114", 0},    // six X, name free
        {"XXXXXX", 15203, {}, "015203", 0},
        {"AXXXXXX", 3114, {"A003114"}, "Aa03114", 0},
        {"AXXXXXX", 3114, {"A003114", "Aa03114", "Ab03114"}, "Ac03114", 0},
        {"dir/XXXXXX", 42, {}, "dir/000042", 0},
    };
    for (const TempNameCase& c : cases) {
        ScopedTempDir dir;
        for (const std::string& name : c.existing) write_file(name, "x");
        set_process_number(c.number);
        char name[temp_name_room];
        copy_text(name, sizeof name, c.template_name);
        EXPECT_EQ(make_temp_name(name), c.status) << c.template_name;
        EXPECT_STREQ(name, c.result) << c.template_name << " with " << c.number;
    }
}

TEST(TempName, FailsWithZWhenEveryLetterIsTaken) {
    ScopedTempDir dir;
    set_process_number(77);
    write_file("Q000077", "x");
    for (char letter = 'a'; letter <= 'z'; ++letter)
        write_file(std::string("Q") + letter + "00077", "x");
    char name[temp_name_room] = "QXXXXXX";
    EXPECT_EQ(make_temp_name(name), 1);
    EXPECT_STREQ(name, "Qz00077");
}

TEST(TempName, OneTemplateGivesOneNameThroughoutARun) {
    ScopedTempDir dir;
    set_process_number(15203);
    char first[temp_name_room] = "TMPXXXXX";
    char second[temp_name_room] = "TMPXXXXX";
    make_temp_name(first);
    make_temp_name(second);
    EXPECT_STREQ(first, second);
    EXPECT_EQ(process_number(), 15203);
}

// Two stations with the same process number in one directory: the second
// must not take the first one's work file, whichever way it names it.
struct OwnNameCase {
    const char* template_name;
    std::vector<std::string> existing;  // other stations' files
    const char* result;
};

TEST(TempName, AStationNeverTakesAnotherStationsWorkFile) {
    const OwnNameCase cases[] = {
        {"TMPXXXXX", {}, "TMP03114"},
        {"TMPXXXXX", {"TMP03114"}, "TMPa3114"},
        {"TMPXXXXX", {"TMP03114", "TMPa3114"}, "TMPb3114"},
        {"AXXXXXX", {"A003114"}, "Aa03114"},
    };
    for (const OwnNameCase& c : cases) {
        SCOPED_TRACE(c.template_name);
        ScopedTempDir dir;
        for (const std::string& name : c.existing) write_file(name, "other station");
        set_process_number(3114);

        char own[temp_name_room];
        copy_text(own, sizeof own, c.template_name);
        const FileHandle handle = open_own_temp_file(own, Sharing::deny_none);
        ASSERT_GE(handle, 0);
        EXPECT_STREQ(own, c.result);
        close_file(handle);
        for (const std::string& name : c.existing) {
            if (name != c.result) {
                EXPECT_EQ(read_file(name), "other station") << name;
            }
        }
    }
}

TEST(TempName, TheSecondOfTwoStationsNamingAtOnceGetsTheNextName) {
    // The first station's file is created between the second's look and its
    // create: only the create itself can tell.
    ScopedTempDir dir;
    set_process_number(3114);
    char first[temp_name_room] = "TMPXXXXX";
    char second[temp_name_room] = "TMPXXXXX";
    const FileHandle first_handle = open_own_temp_file(first, Sharing::deny_none);
    const FileHandle second_handle = open_own_temp_file(second, Sharing::deny_none);
    ASSERT_GE(first_handle, 0);
    ASSERT_GE(second_handle, 0);
    EXPECT_STREQ(first, "TMP03114");
    EXPECT_STREQ(second, "TMPa3114");
    close_file(first_handle);
    close_file(second_handle);
}

// A name that is taken is never opened as the station's own: with all 27
// taken the open fails, the name holds the rule's, and what has it is left
// as it was, whether a file or a link that someone planted.
TEST(TempName, WithEveryNameTakenNoneIsOpened) {
    ScopedTempDir dir;
    set_process_number(77);
    write_file("target", "kept");
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "links" : "files");
        std::vector<std::string> taken = {"Q00077"};
        for (char letter = 'a'; letter <= 'z'; ++letter)
            taken.push_back(std::string("Q") + letter + "0077");
        for (const std::string& name : taken) {
            if (links) {
                ASSERT_EQ(symlink("target", name.c_str()), 0);
            } else {
                write_file(name, "kept");
            }
        }
        char name[temp_name_room] = "QXXXXX";
        errno = 0;
        EXPECT_EQ(open_own_temp_file(name, Sharing::deny_none), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_STREQ(name, "Q00077");
        for (const std::string& taken_name : taken) {
            EXPECT_EQ(read_file(taken_name), "kept") << taken_name;
            unlink(taken_name.c_str());
        }
        EXPECT_EQ(read_file("target"), "kept");
    }
    char missing_directory[temp_name_room] = "nowhere/TMPXXXXX";
    EXPECT_EQ(open_own_temp_file(missing_directory, Sharing::deny_none), -1);
    EXPECT_STREQ(missing_directory, "nowhere/TMP00077");
}

// A template without X names one file, the operator's: it is created new or
// not at all. Whatever already has the name (a file of someone else's, a
// link, a FIFO) is neither opened nor changed, and the name stays.
TEST(TempName, ATemplateWithoutXIsCreatedNewOrRefused) {
    ScopedTempDir dir;
    write_file("target", "kept");
    write_file("SHARED", "contents");
    ASSERT_EQ(symlink("target", "LINK"), 0);
    ASSERT_EQ(symlink("absent", "DANGLING"), 0);
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    char missing[temp_name_room] = "NEW";
    const FileHandle handle = open_own_temp_file(missing, Sharing::deny_none);
    EXPECT_GE(handle, 0);
    close_file(handle);
    EXPECT_TRUE(exists("NEW"));
    for (const char* refused : {"SHARED", "LINK", "DANGLING", "FIFO", "NEW"}) {
        char name[temp_name_room];
        copy_text(name, sizeof name, refused);
        errno = 0;
        EXPECT_EQ(open_own_temp_file(name, Sharing::deny_none), -1) << refused;
        EXPECT_EQ(errno, EEXIST) << refused;
        EXPECT_STREQ(name, refused);
    }
    EXPECT_EQ(read_file("SHARED"), "contents");
    EXPECT_EQ(read_file("target"), "kept");
    EXPECT_FALSE(exists("absent"));
}

struct DecimalCase {
    const char* text;
    int value;
};

TEST(DecimalValue, ReadsASigned16BitNumber) {
    const DecimalCase cases[] = {
        {"0", 0},          {"123", 123},       {"  42", 42},      {"\t \t7x", 7},
        {"-15", -15},      {"+15", 15},        {"32767", 32767},  {"32768", -32768},
        {"65535", -1},     {"65536", 0},       {"70000", 4464},   {"40000", -25536},
        {"-40000", 25536}, {"-32768", -32768}, {"4294967296", 0}, {"99999999999999", 16383},
        {"", 0},           {"   ", 0},         {"abc", 0},        {"-", 0},
        {"- 5", 0},        {"\n5", 0},         {"12 34", 12},     {"007", 7},
        {"1.5", 1},        {"3K", 3},
    };
    for (const DecimalCase& c : cases)
        EXPECT_EQ(decimal_value(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(decimal_value(nullptr), 0);
}

TEST(Text, CopyAndAppendStayWithinTheirRoom) {
    char buffer[8];
    copy_text(buffer, sizeof buffer, "abc");
    EXPECT_STREQ(buffer, "abc");
    append_text(buffer, sizeof buffer, "defgh");
    EXPECT_STREQ(buffer, "abcdefg");  // 7 characters and the terminator
    append_text(buffer, sizeof buffer, "z");
    EXPECT_STREQ(buffer, "abcdefg");
    copy_text(buffer, sizeof buffer, "0123456789");
    EXPECT_STREQ(buffer, "0123456");
    copy_text(buffer, 1, "abc");
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'x', sizeof buffer);  // not terminated at all
    append_text(buffer, sizeof buffer, "abc");
    EXPECT_EQ(std::strlen(buffer), 7u);
    copy_text(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST(SystemVersion, ReadsTheKernelReleaseOrTheOverride) {
    const SystemVersion real = system_version();
    EXPECT_GE(real.major, 3);  // every kernel with open file description locks
    EXPECT_GE(real.minor, 0);
    const SystemVersion old{2, 11};
    set_system_version_override(&old);
    EXPECT_EQ(system_version().major, 2);
    EXPECT_EQ(system_version().minor, 11);
    set_system_version_override(nullptr);
    EXPECT_EQ(system_version().major, real.major);
    EXPECT_EQ(system_version().minor, real.minor);
}

}  // namespace
