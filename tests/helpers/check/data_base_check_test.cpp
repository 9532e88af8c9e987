// The data base check: sound after a build and after loads, and every kind of
// damage reported with its place.
#include "helpers/check/data_base_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "support/test_support.h"

namespace {

// Sets bytes of the data file, each at its offset.
void set_data_bytes(const std::vector<std::pair<size_t, char>>& bytes) {
    std::string data = read_file("VEXBENCH.DAT");
    for (const auto& [at, byte] : bytes) data[at] = byte;
    write_file("VEXBENCH.DAT", data);
}

class DataBaseCheckTest : public StationTest {
  protected:
    void build(int levels) {
        screen->push_key(' ');  // the build's closing pause
        ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", static_cast<int16_t>(levels)), 0);
    }
    void TearDown() override { set_data_base_check_pace(0, CheckThreads::usual); }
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
    void patch(const std::string& name, long offset, int32_t value) {
        std::string bytes = read_file(name);
        uint8_t le[4];
        store_int32(le, value);
        bytes.replace(static_cast<size_t>(offset), 4, reinterpret_cast<const char*>(le), 4);
        write_file(name, bytes);
    }
};

TEST_F(DataBaseCheckTest, FreshBuildsAreSound) {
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
    patch("VEXBENCH.IDX", 512 + 252, 2);
    std::string data = read_file("VEXBENCH.DAT");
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
             set_data_bytes({{148 * 5 + 22, 'X'}});
         },
         "record 5 at 740: text reads"},
        {"record key",
         [](auto&) {
             set_data_bytes({{148 * 7 + 4, '9'}});
         },
         "record 7 at 1036: key reads"},
        {"record padding",
         [](auto&) {
             set_data_bytes({{148 * 6 + 40, 'Z'}});
         },
         "record 6 at 888: byte 40 reads 0x5A, expected 0 behind the text"},
        {"unprintable key bytes",
         [](auto&) {
             set_data_bytes({{148 * 3 + 5, '\xFF'}, {148 * 3 + 6, '\n'}});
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
        build(2);
        c.damage(*this);
        const DataBaseCheck result = check();
        EXPECT_FALSE(result.unreadable);
        EXPECT_GT(result.violation_count, 0);
        EXPECT_TRUE(reports(result, c.expected)) << all(result);
        std::FILE* sink = std::fopen("/dev/null", "w");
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
             first[17] = 1;  // next_node_offset 256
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

// Where the index holds key n: the offset of its entry's key text.
long key_text_at(const std::string& index, int n) {
    char key[key_text_size] = {};
    format_key_text(n, key);
    const size_t at = index.find(std::string(key, key_text_size), index_block_size);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

void store_at(std::string& bytes, long at, int32_t value) {
    store_int32(reinterpret_cast<uint8_t*>(&bytes[static_cast<size_t>(at)]), value);
}

// Every field of a check, the findings one a line, for comparisons that show
// what differs.
std::string described(const DataBaseCheck& c) {
    std::string text =
        "nodes " + std::to_string(c.nodes) + ", records " + std::to_string(c.records) +
        ", levels " + std::to_string(c.levels) + ", odd " + std::to_string(c.odd_records) +
        ", updates " + std::to_string(c.update_sum) + ", violations " +
        std::to_string(c.violation_count) + (c.unreadable ? ", unreadable " : "") +
        c.unreadable_reason + (c.unfinished ? ", unfinished " : "") + c.unfinished_reason + "\n";
    for (const auto& v : c.violations) text += v + "\n";
    return text;
}

// The findings come in the order of one pass through the tree: a node's
// before the records of the keys that follow it, a record's right after its
// key's, the header's totals last, whichever file they are in.
TEST_F(DataBaseCheckTest, FindingsOfBothFilesComeInTreeOrder) {
    build(2);
    std::string index = read_file("VEXBENCH.IDX");
    std::string data = read_file("VEXBENCH.DAT");
    index[key_text_at(index, 3) + 2] = 'X';         // key 3's text
    store_at(index, key_text_at(index, 7) - 4, 1);  // key 7's record
    store_at(index, 512 + 4, 768);                  // the first leaf's parent
    data[148 * 0 + 40] = 'Z';
    data[148 * 2 + 40] = 'Z';
    data[148 * 5 + 22] = 'X';
    data[148 * 64 + 4] = '9';
    write_file("VEXBENCH.IDX", index);
    write_file("VEXBENCH.DAT", data);
    patch("VEXBENCH.IDX", 20, 0);  // next_data_offset
    const std::vector<std::string> order = {
        "node at 512: parent_offset is 768", "record 0 at 0: byte 40",
        "record 2 at 296: byte 40",          "(record 3 in tree order)",
        "record 5 at 740: text reads",       "points to 1, expected 1036",
        "record 64 at 9472: key reads",      "next_data_offset is 0",
    };
    for (const CheckThreads threads : {CheckThreads::never, CheckThreads::always}) {
        SCOPED_TRACE(threads == CheckThreads::always ? "read ahead" : "one thread");
        set_data_base_check_pace(0, threads);
        const DataBaseCheck c = check();
        ASSERT_EQ(c.violations.size(), order.size()) << all(c);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_NE(c.violations[i].find(order[i]), std::string::npos) << i << "\n" << all(c);
    }
}

// Windows of one block upwards make the reader thread and the check meet at
// every block, and start the reading again at every kind of place; with or
// without the thread, the check must find the same, in the same order, as a
// check on one thread through the usual windows.
TEST_F(DataBaseCheckTest, FindingsDoNotDependOnWindowsOrThreads) {
    struct Case {
        const char* what;
        std::function<void(DataBaseCheckTest&, std::string&, std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"sound", [](auto&, auto&, auto&) {}},
        {"damage in both files, more than are kept",
         [](auto&, std::string& index, std::string& data) {
             for (int n = 0; n < 4273; n += 97) data[148 * n + 21] = '?';
             for (int n = 50; n < 4273; n += 131) index[key_text_at(index, n) + 1] = '#';
             index[3 * 256 + 250] = 1;  // a byte past the last child pointer
         }},
        {"a child pointer that skips nodes",
         [](auto&, std::string& index, std::string&) {
             // The root's second child leads three nodes beyond the one it should.
             const int32_t child = load_int32(reinterpret_cast<const uint8_t*>(&index[256 + 32]));
             store_at(index, 256 + 32, child + 3 * 256);
         }},
        {"keys in the tree beyond the data file",
         [](auto&, std::string& index, std::string& data) {
             data.resize(148 * 4000 + 70);
             store_at(index, 12, 4000);  // record_count
         }},
        {"a node that ends the walk of its subtree",
         [](auto&, std::string& index, std::string&) { index[5 * 256 + 2] = 11; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(4);
        std::string index = read_file("VEXBENCH.IDX");
        std::string data = read_file("VEXBENCH.DAT");
        c.damage(*this, index, data);
        write_file("VEXBENCH.IDX", index);
        write_file("VEXBENCH.DAT", data);
        set_data_base_check_pace(0, CheckThreads::never);
        const std::string expected = described(check());
        for (const int blocks : {1, 2, 3, 7, 64, 0}) {
            for (const CheckThreads threads : {CheckThreads::always, CheckThreads::never}) {
                SCOPED_TRACE(std::to_string(blocks) +
                             (threads == CheckThreads::always ? " blocks, read ahead" : " blocks"));
                set_data_base_check_pace(blocks, threads);
                EXPECT_EQ(described(check()), expected);
            }
        }
    }
}

// The damaged files of the corpus, each checked a hundred times through
// windows of one to four blocks read ahead on a thread, every time finding
// what the check on one thread finds.
TEST_F(DataBaseCheckTest, DamagedCorpusFilesGiveTheSameFindingsEveryTime) {
    const std::string corpus = std::string(VEXBENCH_SOURCE_DIR) + "/tests/corpus/database/";
    std::string data = read_file(corpus + "built.dat");
    // One record updated, one damaged: findings in both files.
    std::swap(data[148 * 9 + 20], data[148 * 9 + 21]);
    data[148 * 40 + 30] = 0;
    const char* indexes[] = {"built.idx",
                             "key_count_4_leaf.idx",
                             "key_count_10_root.idx",
                             "child_off_boundary_valid.idx",
                             "cycle.idx",
                             "data_off_boundary.idx",
                             "child_past_end.idx"};
    for (const char* name : indexes) {
        SCOPED_TRACE(name);
        write_file("VEXBENCH.IDX", read_file(corpus + name));
        write_file("VEXBENCH.DAT", data);
        set_data_base_check_pace(0, CheckThreads::never);
        const std::string expected = described(check());
        EXPECT_NE(expected.find("record 40 at 5920"), std::string::npos) << expected;
        for (int round = 0; round < 100; ++round) {
            set_data_base_check_pace(1 + round % 4, CheckThreads::always);
            const std::string found = described(check());
            if (found != expected) {
                ADD_FAILURE() << "round " << round << ":\n" << found << "expected:\n" << expected;
                break;
            }
        }
    }
}

// An index whose nodes form one chain, each the first child of the one
// before it: the walk follows it as deep as a tree of these files can be
// (the bound the data base load holds its walks to as well), and no deeper.
TEST_F(DataBaseCheckTest, AWalkGoesAsDeepAsTheFilesAllowAndNoDeeper) {
    const auto chain = [](int length) {
        IndexHeader header;
        header.root_offset = index_block_size;
        header.node_count = length;
        header.record_count = 1;
        header.next_node_offset = (length + 1) * index_block_size;
        header.next_data_offset = data_record_size;
        IndexBlock block;
        encode_header(header, block);
        std::string bytes(reinterpret_cast<const char*>(block), sizeof block);
        for (int n = 1; n <= length; ++n) {
            IndexNode node;
            node.key_count = min_node_keys;
            node.parent_offset = (n - 1) * index_block_size;
            if (n < length) node.entries[0].child_offset = (n + 1) * index_block_size;
            encode_node(node, block);
            bytes.append(reinterpret_cast<const char*>(block), sizeof block);
        }
        return bytes;
    };
    const std::string too_deep = "node at " + std::to_string(max_walk_nodes * index_block_size) +
                                 ": child 0 leads deeper than " + std::to_string(max_walk_nodes) +
                                 " levels";
    for (const int length : {max_walk_nodes, max_walk_nodes + 1}) {
        SCOPED_TRACE(length);
        write_file("VEXBENCH.IDX", chain(length));
        write_file("VEXBENCH.DAT", std::string(data_record_size, '\0'));
        const DataBaseCheck c = check();
        EXPECT_FALSE(c.unfinished) << all(c);
        EXPECT_EQ(c.nodes, max_walk_nodes);
        EXPECT_EQ(reports(c, too_deep), length > max_walk_nodes) << all(c);
        EXPECT_FALSE(reports(c, "leads back"));
    }
}

TEST_F(DataBaseCheckTest, AMissingFileIsUnreadable) {
    build(2);
    const DataBaseCheck c = check_data_base("VEXBENCH.IDX", "MISSING.DAT");
    EXPECT_TRUE(c.unreadable);
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(print_data_base_check(c, "VEXBENCH.IDX", "MISSING.DAT", sink), 2);
    std::fclose(sink);
}

}  // namespace
