// The data base check: sound after a build and after loads, and every kind of
// damage reported with its place.
#include "check/data_base_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "support/test_support.h"

namespace {

// Builds a small data base, alters chosen bytes of its index or data file and looks at what
// check_data_base finds. A test calls build() first, then patch() or a rewrite of the whole file
// does the damage, check() gathers the findings and reports() searches them for the expected
// words. print_data_base_check turns the same result into an exit status: 1 for damage or an
// unfinished build, 2 for a file that cannot be read. The offsets rest on a 256-byte index header
// with 256-byte nodes behind it, and on 148-byte records counted from byte 0 of the data file.
class DataBaseCheckTest : public StationTest {
protected:
    void build(int levels) {
        screen->push_key(' ');  // the build's closing pause
        // A failed ASSERT_EQ leaves just this helper; the calling test goes on.
        ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", static_cast<int16_t>(levels)), 0);
    }
    DataBaseCheck check() { return check_data_base("VEXBENCH.IDX", "VEXBENCH.DAT"); }
    static bool reports(const DataBaseCheck& c, const std::string& words) {
        for (const auto& v : c.violations)
            if (v.find(words) != std::string::npos) return true;
        return false;
    }
    static std::string all(const DataBaseCheck& c) {
        std::string text;
        for (const auto& v : c.violations) text += v + "\n";
        return text;
    }
public:
    // Public because the damage lambdas reach it through a DataBaseCheckTest reference, and the
    // class that TEST_F derives may not use a protected member that way. The value replaces four
    // bytes, low byte first: 600 = 0x258 is stored as 58 02 00 00.
    void patch(const std::string& name, long offset, int32_t value) {
        std::string bytes = read_file(name);
        uint8_t le[4];
        store_int32(le, value);
        bytes.replace(static_cast<size_t>(offset), 4, reinterpret_cast<const char*>(le), 4);
        write_file(name, bytes);
    }
};

TEST_F(DataBaseCheckTest, FreshBuildsAreSound) {
    // The index of the two-level build takes 256 + 9 * 256 = 2560 bytes, the total that the
    // truncation cases further down are measured against.
    const struct {
        int levels;
        int64_t nodes, records;
    } builds[] = {{2, 9, 65}, {3, 76, 527}, {4, 615, 4273}, {5, 4399, 30889}};
    for (const auto& b : builds) {
        SCOPED_TRACE(b.levels);
        build(b.levels);
        const DataBaseCheck c = check();
        EXPECT_EQ(c.violation_count, 0) << all(c);
        EXPECT_EQ(c.nodes, b.nodes);
        EXPECT_EQ(c.records, b.records);
        EXPECT_EQ(c.levels, b.levels);
        EXPECT_EQ(c.odd_records, 0);
        EXPECT_EQ(c.update_sum, 0);
    }
}

TEST_F(DataBaseCheckTest, CountsWhatLoadsMayChange) {
    build(2);
    // What the data base load does: raise update counts, exchange bytes 20 and 21.
    patch("VEXBENCH.IDX", 256 + 252, 3);
    // Byte 252 of a node starts its update count, so the nodes at 256 and 512 add 3 + 2 = 5 to
    // update_sum.
    patch("VEXBENCH.IDX", 512 + 252, 2);
    std::string data = read_file("VEXBENCH.DAT");
    // The two bytes differ in this record, so the exchange makes it an odd record, which is
    // counted but is no violation.
    std::swap(data[148 * 63 + 20], data[148 * 63 + 21]);
    write_file("VEXBENCH.DAT", data);
    const DataBaseCheck c = check();
    EXPECT_EQ(c.violation_count, 0) << all(c);
    EXPECT_EQ(c.odd_records, 1);
    EXPECT_EQ(c.update_sum, 5);
}

TEST_F(DataBaseCheckTest, ReportsEachKindOfDamageWithItsPlace) {
    struct Case {
        const char* what;
        std::function<void(DataBaseCheckTest&)> damage;
        const char* expected;
    };
    // key_count lies in the upper two of a node's first four bytes, so 4 << 16 puts 4 at byte 514
    // and clears 512 and 513. A node has its parent offset at byte 4 and a child pointer at byte
    // 8; the header has update_lock at 0 and root_offset at 4. The root 25600 is a multiple of 256
    // but lies past the 2560-byte file, while the child 600 lies inside the file but on no node
    // boundary.
    const std::vector<Case> cases = {
        {"key_count 4", [](auto& t) { t.patch("VEXBENCH.IDX", 512, 4 << 16); },
         "node at 512: key_count is 4"},
        {"key_count 11", [](auto& t) { t.patch("VEXBENCH.IDX", 512, 11 << 16); },
         "node at 512: key_count is 11"},
        {"negative root", [](auto& t) { t.patch("VEXBENCH.IDX", 4, -256); }, "root_offset is -256"},
        {"root past the end", [](auto& t) { t.patch("VEXBENCH.IDX", 4, 25600); },
         "is not a node of the index file"},
        {"child off a node boundary", [](auto& t) { t.patch("VEXBENCH.IDX", 256 + 8, 600); },
         "child pointer 600 is not a node"},
        {"cycle of child pointers", [](auto& t) { t.patch("VEXBENCH.IDX", 512 + 8, 256); },
         "leads back to a node already reached"},
        {"wrong parent", [](auto& t) { t.patch("VEXBENCH.IDX", 768 + 4, 512); },
         "node at 768: parent_offset is 512"},
        {"record text",
         [](auto&) {
             std::string d = read_file("VEXBENCH.DAT");
             // Byte 22 belongs to the record's text, and the record starts at 5 * 148 = 740.
             d[148 * 5 + 22] = 'X';
             write_file("VEXBENCH.DAT", d);
         },
         "record 5 at 740: text reads"},
        {"record key",
         [](auto&) {
             std::string d = read_file("VEXBENCH.DAT");
             d[148 * 7 + 4] = '9';
             write_file("VEXBENCH.DAT", d);
         },
         "record 7 at 1036: key reads"},
        {"record padding",
         [](auto&) {
             std::string d = read_file("VEXBENCH.DAT");
             // The text ends before byte 40, and the zeros behind it are checked too; 'Z' is the
             // 0x5A of the report.
             d[148 * 6 + 40] = 'Z';
             write_file("VEXBENCH.DAT", d);
         },
         "record 6 at 888: byte 40 reads 0x5A, expected 0 behind the text"},
        {"unprintable key bytes",
         [](auto&) {
             std::string d = read_file("VEXBENCH.DAT");
             // Bytes that cannot be printed must be reported as hex escapes, so that a line feed
             // in a damaged key does not break the finding in two.
             d[148 * 3 + 5] = '\xFF';
             d[148 * 3 + 6] = '\n';
             write_file("VEXBENCH.DAT", d);
         },
         "record 3 at 444: key reads \"3\\xFF\\x0A"},
        {"empty files",
         [](auto&) {
             write_file("VEXBENCH.IDX", "");
             write_file("VEXBENCH.DAT", "");
         },
         "shorter than its 256-byte header"},
        {"update lock set", [](auto& t) { t.patch("VEXBENCH.IDX", 0, 1); }, "update_lock is 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh build for each case keeps the damage of one out of the next.
        build(2);
        c.damage(*this);
        const DataBaseCheck result = check();
        EXPECT_FALSE(result.unreadable);
        EXPECT_GT(result.violation_count, 0);
        EXPECT_TRUE(reports(result, c.expected)) << all(result);
        std::FILE* sink = std::fopen("/dev/null", "w");
        // The printed text is thrown away here; the returned status is what counts.
        EXPECT_EQ(print_data_base_check(result, "i", "d", sink), 1);
        std::fclose(sink);
    }
}

// Files shorter than the header's totals, or a header that still holds the
// empty tree, are a build that stopped: one finding, and no list of damage
// behind it.
TEST_F(DataBaseCheckTest, AnUnfinishedBuildIsOneFindingAndNoDamage) {
    struct Case {
        const char* what;
        std::function<void(DataBaseCheckTest&)> cut;
        const char* expected;
    };
    // The cuts need not fall on a boundary. 2000 bytes end inside the seventh node, which runs
    // from 1792 to 2047, and 5000 bytes end inside record 33, which runs from 4884 to 5031.
    const std::vector<Case> cases = {
        {"truncated index",
         [](auto&) { write_file("VEXBENCH.IDX", read_file("VEXBENCH.IDX").substr(0, 2000)); },
         "VEXBENCH.IDX holds 2000 bytes of the 2560 that its header's totals make"},
        {"header only",
         [](auto&) { write_file("VEXBENCH.IDX", read_file("VEXBENCH.IDX").substr(0, 256)); },
         "VEXBENCH.IDX holds 256 bytes of the 2560"},
        {"truncated data",
         [](auto&) { write_file("VEXBENCH.DAT", read_file("VEXBENCH.DAT").substr(0, 5000)); },
         "VEXBENCH.DAT holds 5000 bytes of the"},
        {"empty data file", [](auto&) { write_file("VEXBENCH.DAT", ""); },
         "VEXBENCH.DAT holds 0 bytes"},
        {"the build's first header",
         [](auto&) {
             std::string first(256, '\0');
             // The field's four bytes start at 16, low byte first, so a 1 in the second of them
             // counts 1 * 256.
             first[17] = 1;  // next_node_offset 256
             // Two nodes stay behind the header, so the finding has to come from the header's
             // contents and not from a file without nodes.
             write_file("VEXBENCH.IDX", first + read_file("VEXBENCH.IDX").substr(256, 512));
         },
         "the header of VEXBENCH.IDX still holds the empty tree"},
        {"a header of zeros", [](auto&) { write_file("VEXBENCH.IDX", std::string(256, '\0')); },
         "still holds the empty tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(2);
        c.cut(*this);
        const DataBaseCheck result = check();
        EXPECT_FALSE(result.unreadable);
        EXPECT_TRUE(result.unfinished);
        EXPECT_NE(result.unfinished_reason.find(c.expected), std::string::npos)
            << result.unfinished_reason;
        EXPECT_EQ(result.violation_count, 1) << all(result);
        char* text = nullptr;
        size_t length = 0;
        // open_memstream brings text and length up to date on a flush or close, so they are read
        // after fclose; the buffer then belongs to the caller, who frees it.
        std::FILE* out = open_memstream(&text, &length);
        EXPECT_EQ(print_data_base_check(result, "i", "d", out), 1);
        std::fclose(out);
        const std::string printed(text, length);
        free(text);
        EXPECT_NE(printed.find("Verdict: the build did not finish ("), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("DAMAGE"), std::string::npos) << printed;
    }
    // A root that is 0 beside totals that are not is damage, not a build
    // that stopped.
    build(2);
    patch("VEXBENCH.IDX", 4, 0);
    const DataBaseCheck damaged = check();
    EXPECT_FALSE(damaged.unfinished);
    EXPECT_GT(damaged.violation_count, 0);
}

TEST_F(DataBaseCheckTest, AMissingFileIsUnreadable) {
    build(2);
    // The index is whole and in place: one missing file of the two is enough to make the result
    // unreadable.
    const DataBaseCheck c = check_data_base("VEXBENCH.IDX", "MISSING.DAT");
    EXPECT_TRUE(c.unreadable);
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(print_data_base_check(c, "VEXBENCH.IDX", "MISSING.DAT", sink), 2);
    std::fclose(sink);
}

}  // namespace
