#include "database/data_base_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "database/data_base_files.h"
#include "database/data_base_test_support.h"
#include "platform/faults.h"
#include "platform/locks.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace {

// The string is made with the full key_text_size, so it holds the closing zero byte and a
// comparison covers that byte too. For 65 the result is "65", 13 spaces and a zero, 16 bytes in
// all.
std::string key_text_of(long number) {
    char text[key_text_size];
    std::snprintf(text, sizeof text, "%-15ld", number);
    return std::string(text, key_text_size);
}

// Walks a built tree and checks every invariant a build promises: depth,
// 5 to 9 keys, parents, tree order of the keys, data offsets, records.
class TreeChecker {
  public:
    // Both files are held by reference, so the strings must outlive the checker.
    TreeChecker(const std::string& index, const std::string& data) : index_(index), data_(data) {}

    // The walk comes first because it fills the counters that the totals are compared with. The
    // counters start at zero and are never reset, so a checker is good for one check. With 9 nodes
    // the next free node lies at 256 * 10 = 2560, as block 0 is the header.
    void check(int levels) {
        const IndexHeader header = header_in(index_);
        ASSERT_EQ(header.root_offset, 256);
        walk(header.root_offset, 0, levels);
        EXPECT_EQ(next_record_, header.record_count);
        EXPECT_EQ(nodes_, header.node_count);
        EXPECT_EQ(header.next_node_offset, 256 * (header.node_count + 1));
        EXPECT_EQ(header.next_data_offset, 148 * header.record_count);
        EXPECT_EQ(static_cast<long>(index_.size()), header.next_node_offset);
        EXPECT_EQ(static_cast<long>(data_.size()), header.next_data_offset);
    }

  private:
    // Goes through the subtree in key order: child 0, key 0, child 1, key 1 and so on to the last
    // child. Levels counts down to 1 at the leaves, which makes every leaf lie at the same depth,
    // and parent is 0 for the root.
    void walk(int32_t offset, int32_t parent, int levels) {
        ++nodes_;
        const IndexNode node = node_in(index_, offset);
        ASSERT_GE(node.key_count, 5) << "node at " << offset;
        ASSERT_LE(node.key_count, 9) << "node at " << offset;
        EXPECT_EQ(node.parent_offset, parent);
        EXPECT_EQ(node.reserved, 0);
        EXPECT_EQ(node.update_count, 0);
        EXPECT_EQ(node.tail_child_offset, 0);
        // A node with n keys has n + 1 children, so the loop runs one step past the last key and
        // leaves by the break once that last child is done.
        for (int i = 0; i <= node.key_count; ++i) {
            const int32_t child = child_pointer(node, i);
            if (levels > 1) {
                ASSERT_NE(child, 0) << "inner node at " << offset << " child " << i;
                // A fatal assertion in the nested call ends that call alone and this loop goes on
                // with a record number that has fallen behind. The first failure reported is
                // therefore the one to trust.
                walk(child, offset, levels - 1);
            } else {
                ASSERT_EQ(child, 0) << "leaf at " << offset << " child " << i;
            }
            if (i == node.key_count) break;
            const NodeEntry& entry = node.entries[i];
            // Records lie in the data file in key order without gaps, so the number of keys met so
            // far gives the offset as well as the text: key 2 must point at 296.
            ASSERT_EQ(entry.data_offset, 148 * next_record_);
            ASSERT_EQ(std::string(entry.key_text, key_text_size), key_text_of(next_record_));
            const DataRecord record = record_in(data_, entry.data_offset);
            ASSERT_EQ(std::memcmp(record.key_text, entry.key_text, key_text_size), 0);
            // The 13 bytes are the 12 letters and the zero that ends them.
            ASSERT_EQ(std::memcmp(record.data_text, "This is data", 13), 0);
            ++next_record_;
        }
        // The entry behind the last key still carries the last child pointer, so its child offset
        // is left out here and just its data offset and key must be empty. At most 9 keys keeps
        // this index inside the 10 entries.
        const NodeEntry& after = node.entries[node.key_count];
        EXPECT_EQ(after.data_offset, 0);
        EXPECT_EQ(std::string(after.key_text, key_text_size), std::string(key_text_size, '\0'));
        for (int i = node.key_count + 1; i < node_entry_count; ++i) {
            EXPECT_EQ(node.entries[i].child_offset, 0);
            EXPECT_EQ(node.entries[i].data_offset, 0);
        }
    }

    const std::string& index_;
    const std::string& data_;
    // Number of keys met so far, which is also the number the next key must have.
    int32_t next_record_ = 0;
    int32_t nodes_ = 0;
};

class DataBaseBuild : public StationTest {};

TEST_F(DataBaseBuild, TwoLevelsGiveTheKnownTreeAndScreen) {
    ASSERT_EQ(build_quietly(*screen, 2), 0);
    const std::string index = read_file(index_name);
    const std::string data = read_file(data_name);
    // The header and 9 nodes make 10 * 256 = 2560 bytes, and 65 records make 65 * 148 = 9620.
    ASSERT_EQ(index.size(), 2560u);
    ASSERT_EQ(data.size(), 9620u);
    TreeChecker(index, data).check(2);

    const IndexHeader header = header_in(index);
    EXPECT_EQ(header.update_lock, 0);
    EXPECT_EQ(header.root_offset, 256);
    EXPECT_EQ(header.node_count, 9);
    EXPECT_EQ(header.record_count, 65);
    EXPECT_EQ(header.next_node_offset, 2560);
    EXPECT_EQ(header.next_data_offset, 9620);
    // The six header fields end at byte 24; the rest of the 256-byte block must be zero.
    EXPECT_EQ(index.substr(24, 232), std::string(232, '\0'));

    const IndexNode root = node_in(index, 256);
    // Each root key is the number that follows the leaf on its left. The first leaf holds 0 to 8,
    // so the root gets 9; the second holds 10 to 16, so the root gets 17.
    const int root_keys[] = {9, 17, 26, 32, 41, 48, 55};
    ASSERT_EQ(root.key_count, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(root.entries[i].key_text, key_text_size), key_text_of(root_keys[i]));
        EXPECT_EQ(root.entries[i].data_offset, 148 * root_keys[i]);
    }
    const int key_counts[] = {7, 9, 7, 8, 5, 8, 6, 6, 9};  // in creation order: offsets 256 to 2304
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(node_in(index, 256 * (k + 1)).key_count, key_counts[k]) << k;
    // The leaves are created from left to right after the root, so eight children stand in
    // neighbouring blocks from 512 to 2304.
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(child_pointer(root, i), 512 + 256 * i);

    // The pieces add up to one record: 4 zero bytes, 16 of key, 13 of text and 115 of zero filling
    // make 148.
    const std::string record_zero = std::string(4, '\0') + "0" + std::string(14, ' ') + '\0' +
                                    "This is data" + '\0' + std::string(115, '\0');
    EXPECT_EQ(data.substr(0, 148), record_zero);

    EXPECT_EQ(screen->trimmed_from(2, 10), "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
    EXPECT_EQ(screen->trimmed_from(4, 10), "Creating data base files.");
    EXPECT_EQ(screen->trimmed_from(6, 10), "Index file: VEXBENCH.IDX");
    EXPECT_EQ(screen->trimmed_from(7, 10), "Data  file: VEXBENCH.DAT");
    EXPECT_EQ(screen->trimmed_from(8, 10), "Levels    : 2");
    EXPECT_EQ(screen->trimmed_from(12, 10), "Adding  9 keys in index record 9.");
    // Sizes are cut down to whole units: 2560 bytes are 2.5 Kbytes and show as 2, 9620 bytes are
    // 9.4 and show as 9.
    EXPECT_EQ(screen->trimmed_from(14, 10),
              "VEXBENCH.IDX  contains      9 records  (    2 Kbytes )");
    EXPECT_EQ(screen->trimmed_from(15, 10),
              "VEXBENCH.DAT  contains     65 records  (    9 Kbytes )");
    EXPECT_EQ(screen->trimmed_from(17, 10), "") << "the pause line goes after its key";
    EXPECT_EQ(screen->keys_left(), 0u);
}

// The first progress line: the root, 7 keys, node 1.
// The progress line as writing it at every node leaves row 12: at each of
// the build's writes the row names the node created last, with its keys.
// The expected lines follow from the finished tree, walked in the order the
// build creates and writes it.
struct ProgressWatch {
    // Shared by all runs, since the observer is a static function with no object to keep its
    // results in. Clear it before each watched build.
    static std::vector<std::string> seen;
    static void observe(TransferKind kind, FileHandle, int32_t, int32_t, int32_t) {
        if (kind == TransferKind::write) seen.push_back(console_device_row(12));
    }
    static std::string console_device_row(int row) {
        // The cast is unchecked: the installed console must be a MemoryConsole when this is
        // called.
        return static_cast<const MemoryConsole&>(console_device()).row_text(row);
    }
};
std::vector<std::string> ProgressWatch::seen;

// Replays the build's recursion on the finished tree. A node takes its number before its children
// do, and line is shared by all calls, so after a child returns it still names the last node
// created below. In a two-level tree the first leaf is node 2, and the root's first key, record 9,
// is then written while the row still shows node 2.
void expected_progress(const std::string& index, int32_t offset, int& created, std::string& line,
                       std::vector<std::string>& lines) {
    const IndexNode node = node_in(index, offset);
    char text[64];
    std::snprintf(text, sizeof text, "Adding %2d keys in index record %d.",
                  static_cast<int>(node.key_count), ++created);
    // The text starts at column 10 and is filled to the 80 columns of a screen row, because whole
    // rows are compared.
    line = std::string(10, ' ') + text;
    line.resize(80, ' ');
    for (int i = 0; i <= node.key_count; ++i) {
        if (child_pointer(node, i) != 0)
            expected_progress(index, child_pointer(node, i), created, line, lines);
        if (i < node.key_count) lines.push_back(line);  // the record of key i
    }
    lines.push_back(line);  // the node itself
}

TEST_F(DataBaseBuild, AtEveryWriteTheProgressLineNamesTheNodeCreatedLast) {
    // This first build is unwatched and supplies the tree from which the expected lines are taken.
    // That works because a second build of the same depth gives the same tree.
    ASSERT_EQ(build_quietly(*screen, 3), 0);
    const std::string index = read_file(index_name);
    // No node exists yet at the first write, so row 12 is still blank.
    std::vector<std::string> expected = {std::string(80, ' ')};  // the first header
    int created = 0;
    std::string line;
    expected_progress(index, 256, created, line, expected);
    expected.push_back(line);  // the header again, with the totals
    // Shows that the walk reached the whole tree: 76 nodes is the total for three levels.
    ASSERT_EQ(created, 76);

    ProgressWatch::seen.clear();
    observe_transfers(ProgressWatch::observe);
    ASSERT_EQ(build_quietly(*screen, 3), 0);
    observe_transfers(nullptr);
    ASSERT_EQ(ProgressWatch::seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(ProgressWatch::seen[i], expected[i]) << "write " << i;
    }
}

// The order of the writes, seen through the files themselves: the build is
// run once for every write it makes, with just that write failing, and the
// block missing afterwards is the one that write carried.
TEST_F(DataBaseBuild, WritesEachBlockOnceChildrenBeforeParents) {
    ASSERT_EQ(build_quietly(*screen, 2), 0);
    const std::string good_index = read_file(index_name);
    const std::string good_data = read_file(data_name);
    const std::string summary = screen->trimmed_from(14, 10) + screen->trimmed_from(15, 10);

    inject_faults({op_write, 0, false, EIO});
    build_quietly(*screen, 2);
    const long writes = counted_file_calls();
    inject_faults({op_read, 0, false, EIO});
    build_quietly(*screen, 2);
    EXPECT_EQ(counted_file_calls(), 0) << "the build reads nothing";
    clear_faults();
    ASSERT_EQ(writes, 2 + 2 + 9 + 65)
        << "the cuts of the two files, the header twice, every node and record once";

    auto missing = [](const std::string& good, const std::string& got, int32_t block) {
        std::vector<int32_t> offsets;
        for (size_t at = 0; at < good.size(); at += static_cast<size_t>(block)) {
            if (got.compare(at, static_cast<size_t>(block), good, at, static_cast<size_t>(block)) !=
                0) {
                offsets.push_back(static_cast<int32_t>(at));
            }
        }
        return offsets;
    };
    std::string order;
    for (long n = 1; n <= writes; ++n) {
        inject_faults({op_write, n, false, EIO});
        const int16_t result = build_quietly(*screen, 2);
        clear_faults();
        if (n <= 2) {
            // A file that cannot be cut cannot be made anew: the data file
            // first, then the index file.
            EXPECT_EQ(result, n);
            EXPECT_EQ(screen->trimmed_from(14, 10), n == 1
                                                        ? "Cannot create data file: VEXBENCH.DAT"
                                                        : "Cannot create index file: VEXBENCH.IDX");
            order += "C ";
            continue;
        }
        const std::string index = read_file(index_name);
        const std::string data = read_file(data_name);
        EXPECT_EQ(screen->trimmed_from(14, 10) + screen->trimmed_from(15, 10), summary)
            << "a lost write does not change the summary";
        const auto lost_nodes = missing(good_index, index, 256);
        const auto lost_records = missing(good_data, data, 148);
        // The first header is covered by the second.
        ASSERT_EQ(lost_nodes.size() + lost_records.size(), n <= 3 ? 0u : 1u) << "write " << n;
        if (n == 3) {
            order += "H ";
        } else if (!lost_records.empty()) {
            order += "R" + std::to_string(lost_records[0] / 148) + " ";
        } else if (lost_nodes[0] == 0) {
            order += "H ";
            // The header as first written, before the tree.
            const IndexHeader first = header_in(index);
            EXPECT_EQ(first.next_node_offset, 256);
            EXPECT_EQ(first.root_offset, 0);
            EXPECT_EQ(first.node_count, 0);
            EXPECT_EQ(first.record_count, 0);
            EXPECT_EQ(first.next_data_offset, 0);
            EXPECT_EQ(index.substr(24, 232), std::string(232, '\0'));
        } else {
            order += "N" + std::to_string(lost_nodes[0]) + " ";
        }
    }
    std::string expected = "C C H ";
    int record = 0;
    const int leaf_keys[] = {9, 7, 8, 5, 8, 6, 6, 9};
    for (int leaf = 0; leaf < 8; ++leaf) {
        for (int k = 0; k < leaf_keys[leaf]; ++k) expected += "R" + std::to_string(record++) + " ";
        expected += "N" + std::to_string(512 + 256 * leaf) + " ";
        if (leaf < 7) expected += "R" + std::to_string(record++) + " ";  // the root's key
    }
    expected += "N256 H ";
    EXPECT_EQ(order, expected);
}

// Figures for one depth. The two rows are complete screen texts, so they also fix the column
// widths and the change of unit: 632404 bytes show as 617 Kbytes, 1126400 bytes as 1 Mbytes.
struct DepthTotals {
    int16_t levels;
    int32_t nodes;
    int32_t records;
    const char* index_row;
    const char* data_row;
};

class DataBaseBuildDepths : public DataBaseBuild,
                            public ::testing::WithParamInterface<DepthTotals> {};

TEST_P(DataBaseBuildDepths, TotalsAndFilesMatchTheDepth) {
    const DepthTotals& expected = GetParam();
    ASSERT_EQ(build_quietly(*screen, expected.levels), 0);
    const std::string index = read_file(index_name);
    const std::string data = read_file(data_name);
    const IndexHeader header = header_in(index);
    EXPECT_EQ(header.node_count, expected.nodes);
    EXPECT_EQ(header.record_count, expected.records);
    EXPECT_EQ(file_size(index_name), 256L * (expected.nodes + 1));
    EXPECT_EQ(file_size(data_name), 148L * expected.records);
    EXPECT_EQ(screen->trimmed_from(14, 10), expected.index_row);
    EXPECT_EQ(screen->trimmed_from(15, 10), expected.data_row);
    // The node numbers are shown in full, past 32767 too.
    const std::string progress = screen->trimmed_from(12, 10);
    const std::string last_node = " keys in index record " + std::to_string(expected.nodes) + ".";
    // Needed before the substr: with a shorter row the unsigned subtraction would wrap round and
    // substr would throw.
    ASSERT_GT(progress.size(), last_node.size());
    EXPECT_EQ(progress.substr(progress.size() - last_node.size()), last_node);
    // Reads every node and record, so it is kept to the smaller trees; at six levels the totals
    // and lengths must do.
    if (expected.levels <= 5) TreeChecker(index, data).check(expected.levels);
}

// The last argument names each case after its depth, such as 3Levels. Test names must be unique,
// so a depth can be listed once.
INSTANTIATE_TEST_SUITE_P(
    Seed171, DataBaseBuildDepths,
    ::testing::Values(
        DepthTotals{3, 76, 527, "VEXBENCH.IDX  contains     76 records  (   19 Kbytes )",
                    "VEXBENCH.DAT  contains    527 records  (   76 Kbytes )"},
        DepthTotals{4, 615, 4273, "VEXBENCH.IDX  contains    615 records  (  154 Kbytes )",
                    "VEXBENCH.DAT  contains   4273 records  (  617 Kbytes )"},
        DepthTotals{5, 4399, 30889, "VEXBENCH.IDX  contains   4399 records  (    1 Mbytes )",
                    "VEXBENCH.DAT  contains  30889 records  (    4 Mbytes )"},
        DepthTotals{6, 35314, 247586, "VEXBENCH.IDX  contains  35314 records  (    8 Mbytes )",
                    "VEXBENCH.DAT  contains 247586 records  (   34 Mbytes )"}),
    [](const auto& param_info) { return std::to_string(param_info.param.levels) + "Levels"; });

// The deepest data base the setup allows: 375 Mbytes of files, so only the
// header and the lengths are read back, not the whole tree.
TEST_F(DataBaseBuild, SevenLevelsGiveTheFullTotals) {
    ASSERT_EQ(build_quietly(*screen, 7), 0);
    const IndexHeader header = header_in(read_prefix(index_name, index_block_size));
    EXPECT_EQ(header.node_count, 290108);
    EXPECT_EQ(header.record_count, 2031583);
    EXPECT_EQ(header.root_offset, 256);
    // 290109 blocks of 256 bytes, the header included; the data file is 2031583 * 148.
    EXPECT_EQ(file_size(index_name), 74267904L);
    EXPECT_EQ(file_size(data_name), 300674284L);
    EXPECT_EQ(screen->trimmed_from(14, 10),
              "VEXBENCH.IDX  contains 290108 records  (   70 Mbytes )");
    EXPECT_EQ(screen->trimmed_from(15, 10),
              "VEXBENCH.DAT  contains 2031583 records  (  286 Mbytes )");
}

TEST_F(DataBaseBuild, EveryBuildOfADepthIsByteIdentical) {
    ASSERT_EQ(build_quietly(*screen, 4), 0);
    const std::string index = read_file(index_name);
    const std::string data = read_file(data_name);
    // Another starting state of the generator, and larger files to cut back.
    seed_random(9);
    next_random();
    // Leaves an index of 1126400 bytes, which the next build has to bring back to 157696. Any tail
    // left over would break the comparison.
    ASSERT_EQ(build_quietly(*screen, 5), 0);
    ASSERT_EQ(build_quietly(*screen, 4), 0);
    // Comparing first and testing the result keeps a failure from printing both files.
    EXPECT_TRUE(read_file(index_name) == index);
    EXPECT_TRUE(read_file(data_name) == data);
}

std::string pause_prompt;

// Called when the build waits for a key and none is queued. Row 16 has to be read here, while the
// build is still waiting at the prompt; the returned key then lets it go on.
int capture_pause(MemoryConsole& console) {
    pause_prompt = console.trimmed_from(16, 10);
    return key::enter;
}

TEST_F(DataBaseBuild, DataFileNotCreatableChangesNothing) {
    write_file(index_name, "older index");
    screen->on_empty = capture_pause;
    // The directory does not exist, so the data file cannot be created. The older index must
    // survive, which means the build may not touch the index file before it has the data file.
    EXPECT_EQ(build_data_base(index_name, "missing/VEXBENCH.DAT", 2), 1);
    EXPECT_EQ(screen->trimmed_from(14, 10), "Cannot create data file: missing/VEXBENCH.DAT");
    EXPECT_EQ(pause_prompt, "Press any key to see main menu.");
    EXPECT_EQ(read_file(index_name), "older index");
    EXPECT_EQ(entries_besides_records(), std::vector<std::string>{index_name});
}

// The data file made for the build goes again when the index file cannot be
// created; one that was there before is left as it was: nothing of either
// file is cut before both are open.
TEST_F(DataBaseBuild, IndexFileNotCreatableRemovesTheDataFileItMadeAndNoOther) {
    screen->on_empty = capture_pause;
    const int descriptors = open_descriptor_count();
    EXPECT_EQ(build_data_base("missing/VEXBENCH.IDX", data_name, 2), 2);
    EXPECT_EQ(screen->trimmed_from(14, 10), "Cannot create index file: missing/VEXBENCH.IDX");
    EXPECT_EQ(pause_prompt, "Press any key to see main menu.");
    EXPECT_FALSE(exists(data_name));
    EXPECT_TRUE(entries_besides_records().empty());
    EXPECT_EQ(open_descriptor_count(), descriptors);

    write_file(data_name, "an older data file");
    EXPECT_EQ(build_data_base("missing/VEXBENCH.IDX", data_name, 2), 2);
    EXPECT_EQ(read_file(data_name), "an older data file");
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// The header lock of the loads' index updates is held from before the
// header of the empty tree is written until after the totals are: a load
// station can neither write an older header back over the new one nor take
// the files for those of a build that never finished. Another open of the
// index file, as another station has it, asks at every write.
struct HeaderLockWatch {
    static inline FileHandle probe = -1;
    static inline std::vector<int> answers;  // try_lock_region at every write
    // Locks start at the current position, hence the seek before both calls. A lock that was
    // obtained is given back at once, so that the probe does not itself stand in the way of the
    // build. An answer of 0 means the header was free, 1 that another open holds it.
    static void observe(TransferKind kind, FileHandle, int32_t, int32_t, int32_t) {
        if (kind != TransferKind::write) return;
        seek_to(probe, 0);
        const int answer = try_lock_region(probe, update_lock_length);
        if (answer == 0) {
            seek_to(probe, 0);
            unlock_region(probe, update_lock_length);
        }
        answers.push_back(answer);
    }
};

TEST_F(DataBaseBuild, HoldsTheHeaderLockFromTheFirstHeaderToTheLast) {
    // The probe can be opened before the build only if the file exists. The build must then go on
    // using this same file, or the probe would be asking about another one.
    write_file(index_name, "");
    HeaderLockWatch::probe =
        open_file(index_name, open_read_write | open_binary, Sharing::deny_none);
    ASSERT_GE(HeaderLockWatch::probe, 0);
    HeaderLockWatch::answers.clear();
    observe_transfers(HeaderLockWatch::observe);
    ASSERT_EQ(build_quietly(*screen, 2), 0);
    observe_transfers(nullptr);
    // The header twice, 9 nodes, 65 records.
    ASSERT_EQ(HeaderLockWatch::answers.size(), 2u + 9u + 65u);
    for (size_t i = 0; i < HeaderLockWatch::answers.size(); ++i)
        EXPECT_EQ(HeaderLockWatch::answers[i], 1) << "write " << i << " without the header lock";
    // Checks the other end of the span: the lock has to be gone once the build has returned.
    seek_to(HeaderLockWatch::probe, 0);
    EXPECT_EQ(try_lock_region(HeaderLockWatch::probe, update_lock_length), 0)
        << "the lock is still held after the build";
    close_file(HeaderLockWatch::probe);
}

// Only depths 2 to 7 come from the setup; anything else must still end.
// The build keeps the depth's one range rule, as the setup does: a depth
// below it builds the shallowest tree, byte for byte.
TEST_F(DataBaseBuild, DepthsBelowTheRangeBuildTheShallowestTree) {
    ASSERT_EQ(build_quietly(*screen, shallowest_data_base), 0);
    const std::string index = read_file(index_name), data = read_file(data_name);
    for (const int16_t levels : {1, 0, -3}) {
        SCOPED_TRACE(levels);
        ASSERT_EQ(build_quietly(*screen, levels), 0);
        EXPECT_EQ(screen->trimmed_from(8, 10), "Levels    : 2");
        EXPECT_EQ(read_file(index_name), index);
        EXPECT_EQ(read_file(data_name), data);
    }
}

}  // namespace
