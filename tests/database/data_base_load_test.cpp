#include "database/data_base_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_io.h"
#include "database/allocation_count.h"
#include "database/data_base_files.h"
#include "database/data_base_test_support.h"
#include "loads/loads_test_support.h"
#include "platform/faults.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace {

using Iteration = std::vector<Transfer>;

std::string totals_line(long total, long reads, long updates, long index_updates) {
    char line[160];
    std::snprintf(line, sizeof line, "%5ld Total  %5ld Reads  %5ld Updates  %5ld Index updates",
                  total, reads, updates, index_updates);
    return line;
}

// The counts that a logged run must show, worked out from its transfers:
// a read of the data file without a lock is a plain read, a granted data
// lock an update, a header lock attempt an index update.
std::string totals_before(const std::vector<Iteration>& iterations, size_t count) {
    long reads = 0, updates = 0, index_updates = 0;
    for (size_t i = 0; i < count && i < iterations.size(); ++i) {
        bool locked = false;
        for (const Transfer& t : iterations[i]) {
            if (t.kind == TransferKind::lock && t.file == 'I') ++index_updates;
            if (t.kind == TransferKind::lock && t.file == 'D' && t.result == 0) {
                ++updates;
                locked = true;
            }
            if (t.kind == TransferKind::read && t.file == 'D' && !locked) ++reads;
        }
    }
    return totals_line(static_cast<long>(count), reads, updates, index_updates);
}

// The offsets of the nodes whose bytes differ from the built ones; every
// difference must lie in a node's update count.
std::vector<std::pair<int32_t, int32_t>> changed_counts(const std::string& built,
                                                        const std::string& now) {
    std::vector<std::pair<int32_t, int32_t>> changed;
    EXPECT_EQ(now.size(), built.size());
    for (size_t at = 256; at + 256 <= built.size() && at + 256 <= now.size(); at += 256) {
        EXPECT_EQ(now.compare(at, 252, built, at, 252), 0)
            << "node at " << at << " beyond its update count";
        if (now.compare(at + 252, 4, built, at + 252, 4) != 0) {
            changed.emplace_back(static_cast<int32_t>(at),
                                 node_in(now, static_cast<int32_t>(at)).update_count);
        }
    }
    EXPECT_EQ(now.compare(0, 256, built, 0, 256), 0) << "the header";
    return changed;
}

class DataBasePass : public StationTest {
  protected:
    DataBasePass() { fresh(); }
    ~DataBasePass() override { close_files(); }

    void fresh() {
        close_files();
        build_quietly(*screen, 2);
        built_index = read_file(index_name);
        built_data = read_file(data_name);
        clear_screen();
        index_file = open_file(index_name, open_read_write | open_binary, Sharing::deny_none);
        data_file = open_file(data_name, open_read_write | open_binary, Sharing::deny_none);
        ASSERT_GE(index_file, 0);
        ASSERT_GE(data_file, 0);
        seed_random(171);
    }
    void close_files() {
        if (index_file >= 0) close_file(index_file);
        if (data_file >= 0) close_file(data_file);
        index_file = data_file = -1;
    }
    // Exactly `iterations` iterations, then the ESC.
    int16_t run_pass(long iterations) {
        screen->push_key_after_polls(iterations, key::escape);
        return data_base_pass(index_file, data_file);
    }
    std::string totals() { return screen->trimmed_from(10, 10); }
    std::string message() { return screen->trimmed_from(12, 10); }

    std::string built_index, built_data;
    FileHandle index_file = -1;
    FileHandle data_file = -1;
};

TEST_F(DataBasePass, FirstIterationsOnAFreshTwoLevelDataBase) {
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(8), 0);
    const auto iterations = log.iterations();
    ASSERT_EQ(iterations.size(), 8u) << describe(log.transfers());

    // A record access: the root, its child 7 (the leaf at 2304), a plain read of record 63.
    EXPECT_EQ(iterations[0],
              (Iteration{read_index(4, 4), read_index(256), read_index(2304), read_data(9324)}))
        << describe(iterations[0]);
    // The root, child 0, and a stop before node 512 is read.
    EXPECT_EQ(iterations[1], (Iteration{read_index(4, 4), read_index(256)}))
        << describe(iterations[1]);
    // An index update: the root rewritten, the leaf at 2048 rewritten, its child 1
    // is 0, the leaf rewritten once more, the header back, the lock released.
    EXPECT_EQ(iterations[2],
              (Iteration{lock_header(), read_index(4, 4), read_index(0), read_index(256),
                         write_index(256), read_index(2048), write_index(2048), write_index(2048),
                         write_index(0), unlock_header()}))
        << describe(iterations[2]);
    // The root rewritten, the leaf at 1024 only at the end.
    EXPECT_EQ(iterations[4], (Iteration{lock_header(), read_index(4, 4), read_index(0),
                                        read_index(256), write_index(256), read_index(1024),
                                        write_index(1024), write_index(0), unlock_header()}))
        << describe(iterations[4]);

    EXPECT_EQ(totals(), "    7 Total      4 Reads      0 Updates      2 Index updates");
    EXPECT_EQ(totals(), totals_before(iterations, 7));
    EXPECT_EQ(message(), "");
    const auto changed = changed_counts(built_index, read_file(index_name));
    EXPECT_EQ(changed, (std::vector<std::pair<int32_t, int32_t>>{{256, 2}, {1024, 1}, {2048, 2}}));
    EXPECT_TRUE(read_file(data_name) == built_data);
}

TEST_F(DataBasePass, ItsIterationsAllocateNothing) {
    screen->push_key_after_polls(5000, key::escape);
    const long before = allocation_count();
    ASSERT_EQ(data_base_pass(index_file, data_file), 0);
    EXPECT_EQ(allocation_count(), before);
    EXPECT_NE(totals().find("4999 Total"), std::string::npos) << totals();
}

TEST_F(DataBasePass, AWaitingEscEndsThePassBeforeItsFirstIteration) {
    TransferLog log(index_file, data_file);
    screen->push_key(key::escape);
    EXPECT_EQ(data_base_pass(index_file, data_file), 0);
    EXPECT_TRUE(log.transfers().empty());
    EXPECT_EQ(totals(), "");
}

TEST_F(DataBasePass, ALaterPassLeavesNothingOfTheEarlierLineOnItsRow) {
    show_at(10, 10, "141877 Total  61150 Reads  20415 Updates  10528 Index updates");
    ASSERT_EQ(run_pass(1), 0);
    EXPECT_EQ(totals(), "    0 Total      0 Reads      0 Updates      0 Index updates");
}

// Record updates lock exactly their record, exchange bytes 20 and 21 and
// write the record back; the counts follow the transfers over a long pass.
TEST_F(DataBasePass, RecordUpdatesExchangeTwoBytesUnderTheirLock) {
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(400), 0);
    const auto iterations = log.iterations();
    ASSERT_EQ(iterations.size(), 400u);
    EXPECT_EQ(totals(), totals_before(iterations, 399));

    std::vector<int> updates(65, 0);
    for (const Iteration& it : iterations) {
        for (size_t i = 0; i < it.size(); ++i) {
            if (it[i].kind != TransferKind::lock || it[i].file != 'D') continue;
            const int32_t at = it[i].offset;
            ASSERT_EQ(it[i].count, 148);
            ASSERT_EQ(at % 148, 0);
            ASSERT_EQ(i + 4, it.size()) << describe(it);
            EXPECT_EQ(it[i + 1], read_data(at));
            EXPECT_EQ(it[i + 2], (Transfer{TransferKind::write, 'D', at, 148, 148}));
            EXPECT_EQ(it[i + 3], (Transfer{TransferKind::unlock, 'D', at, 148, 0}));
            ++updates[at / 148];
        }
    }
    const std::string data = read_file(data_name);
    ASSERT_EQ(data.size(), built_data.size());
    int odd = 0;
    for (int n = 0; n < 65; ++n) {
        const std::string expected_text = updates[n] % 2 == 0 ? "Th" : "hT";
        odd += updates[n] % 2;
        EXPECT_EQ(data.substr(148 * n + 20, 2), expected_text) << "record " << n;
        EXPECT_EQ(data.compare(148 * n, 20, built_data, 148 * n, 20), 0);
        EXPECT_EQ(data.compare(148 * n + 22, 126, built_data, 148 * n + 22, 126), 0);
    }
    EXPECT_GT(odd, 0) << "the pass should have left some records changed";
}

struct BadNode {
    const char* name;
    int32_t node_offset;
    int16_t key_count;
    long iterations;  // the iteration that meets it
    const char* message;
};

class CorruptedNodes : public DataBasePass, public ::testing::WithParamInterface<BadNode> {};

TEST_P(CorruptedNodes, EndThePassWithTheMessageOfThePathThatReadThem) {
    const BadNode& bad = GetParam();
    IndexNode node = node_in(built_index, bad.node_offset);
    node.key_count = bad.key_count;
    put_node(index_name, bad.node_offset, node);
    const std::string damaged = read_file(index_name);

    TransferLog log(index_file, data_file);
    EXPECT_EQ(run_pass(1000), 1);
    EXPECT_EQ(log.iterations().size(), static_cast<size_t>(bad.iterations));
    EXPECT_EQ(message(), bad.message);
    EXPECT_TRUE(no_lock_held(index_name));
    EXPECT_EQ(read_file(index_name).size(), damaged.size());
    EXPECT_EQ(read_file(index_name).compare(bad.node_offset, 256, damaged, bad.node_offset, 256), 0)
        << "a corrupted node is never written back";
}

INSTANTIATE_TEST_SUITE_P(
    KeyCounts, CorruptedNodes,
    ::testing::Values(
        BadNode{"RootWith4", 256, 4, 1, "Corrupted data base at Key = 4 at offset 256."},
        BadNode{"RootWith11", 256, 11, 1, "Corrupted data base at Key = 11 at offset 256."},
        BadNode{"LeafWith4", 2048, 4, 3, "Corrupted data base at key = 4 at offset 2048."},
        BadNode{"LeafWith11", 2048, 11, 3, "Corrupted data base at key = 11 at offset 2048."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Child pointers that a damaged file may hold: before the start, past the
// end, and off a node boundary so close to the end that the read comes back
// short. None may crash the load, write anywhere, or be taken for a node.
struct BadPointer {
    const char* name;
    int child;  // of the root: 7 is taken by the first iteration, 6 by the index update
    int32_t pointer;
    long iterations;
    const char* message;
};

class DamagedPointers : public DataBasePass, public ::testing::WithParamInterface<BadPointer> {};

TEST_P(DamagedPointers, FailAsNodeReadsAndChangeNothing) {
    const BadPointer& bad = GetParam();
    IndexNode root = node_in(built_index, 256);
    child_slot(root, bad.child) = bad.pointer;
    put_node(index_name, 256, root);
    const std::string damaged = read_file(index_name);

    TransferLog log(index_file, data_file);
    EXPECT_EQ(run_pass(1000), 1);
    EXPECT_EQ(log.iterations().size(), static_cast<size_t>(bad.iterations));
    EXPECT_EQ(message(), bad.message);
    EXPECT_TRUE(no_lock_held(index_name));
    const std::string after = read_file(index_name);
    ASSERT_EQ(after.size(), damaged.size());
    EXPECT_EQ(after.compare(0, 256 + 252, damaged, 0, 256 + 252), 0);
    EXPECT_EQ(after.compare(512, std::string::npos, damaged, 512, std::string::npos), 0);
    EXPECT_TRUE(read_file(data_name) == built_data);
}

INSTANTIATE_TEST_SUITE_P(
    ChildPointers, DamagedPointers,
    ::testing::Values(
        BadPointer{"NegativeOnAccess", 7, -256, 1, "Read Error at -256."},
        BadPointer{"PastTheEndOnAccess", 7, 1 << 30, 1, "Read Error at 1073741824."},
        BadPointer{"ShortOnAccess", 7, 2460, 1, "Read Error at 2460."},
        BadPointer{"OffBoundaryOnAccess", 7, 1032, 1, "Read Error at 1032."},
        BadPointer{"NegativeOnUpdate", 6, -256, 3, "Read error on index update at: -256"},
        BadPointer{"PastTheEndOnUpdate", 6, 1 << 30, 3,
                   "Read error on index update at: 1073741824"},
        BadPointer{"ShortOnUpdate", 6, 2460, 3, "Read error on index update at: 2460"},
        BadPointer{"OffBoundaryOnUpdate", 6, 1032, 3, "Read error on index update at: 1032"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Another station rebuilding the files truncates them under the load: a
// node that comes back short is a failed read, never padded out and written.
TEST_F(DataBasePass, ATruncatedIndexIsAFailedReadAndStaysAsItIs) {
    truncate_file(index_name, 2304 + 100);
    EXPECT_EQ(run_pass(1000), 1);
    EXPECT_EQ(message(), "Read Error at 2304.");
    EXPECT_EQ(file_size(index_name), 2404);
}

// A record update whose read comes back short writes nothing: the buffer
// would still hold the previous record's bytes.
TEST_F(DataBasePass, ARecordUpdateWritesOnlyARecordItReadWhole) {
    long iterations = 0;
    int32_t first_update = -1;
    {
        TransferLog log(index_file, data_file);
        ASSERT_EQ(run_pass(400), 0);
        const auto logged = log.iterations();
        for (size_t i = 0; i < logged.size() && first_update < 0; ++i) {
            for (const Transfer& t : logged[i]) {
                if (t.kind == TransferKind::lock && t.file == 'D') {
                    first_update = t.offset;
                    iterations = static_cast<long>(i) + 1;
                }
            }
        }
    }
    ASSERT_GE(first_update, 0);
    fresh();
    truncate_file(data_name, first_update + 50);
    const std::string cut = read_file(data_name);
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(iterations), 0);
    const Iteration last = log.iterations().back();
    ASSERT_GE(last.size(), 3u);
    const size_t end = last.size();
    EXPECT_EQ(last[end - 3], (Transfer{TransferKind::lock, 'D', first_update, 148, 0}))
        << describe(last);
    EXPECT_EQ(last[end - 2], (Transfer{TransferKind::read, 'D', first_update, 148, 50}))
        << describe(last);
    EXPECT_EQ(last[end - 1], (Transfer{TransferKind::unlock, 'D', first_update, 148, 0}))
        << describe(last);
    EXPECT_TRUE(read_file(data_name) == cut);
}

// Data offsets off a record boundary would have two bytes exchanged in the
// middle of a record: such updates are passed over, plain reads still made.
TEST_F(DataBasePass, RecordsOffTheirBoundaryAreNeverUpdated) {
    const std::string built = read_file(index_name);
    for (int32_t at = 256; at < 2560; at += 256) {
        IndexNode node = node_in(built, at);
        for (int i = 0; i < node.key_count; ++i) node.entries[i].data_offset += 1;
        put_node(index_name, at, node);
    }
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(400), 0);
    long reads = 0;
    for (const Transfer& t : log.transfers()) {
        EXPECT_FALSE(t.file == 'D' && t.kind != TransferKind::read) << describe({t});
        reads += t.file == 'D' ? 1 : 0;
    }
    EXPECT_GT(reads, 0);
    EXPECT_NE(totals().find("    0 Updates"), std::string::npos) << totals();
    EXPECT_TRUE(read_file(data_name) == built_data);
}

// Child pointers that lead back up the tree make a cycle; the index update
// must not walk it for ever while it holds the header lock.
TEST_F(DataBasePass, AnIndexWalkInACycleEndsAsACorruptedDataBase) {
    for (int32_t leaf = 512; leaf <= 2304; leaf += 256) {
        IndexNode node = node_in(built_index, leaf);
        for (int i = 0; i <= node.key_count; ++i) child_slot(node, i) = 256;
        put_node(index_name, leaf, node);
    }
    const std::string cyclic = read_file(index_name);
    alarm(60);  // a walk that never ends fails the test instead of hanging it
    TransferLog log(index_file, data_file);
    EXPECT_EQ(run_pass(100000), 1);
    alarm(0);
    const auto iterations = log.iterations();
    ASSERT_FALSE(iterations.empty());
    const Iteration& last = iterations.back();
    long node_reads = 0;
    for (const Transfer& t : last) {
        if (t.kind == TransferKind::read && t.file == 'I' && t.offset >= 256) ++node_reads;
    }
    EXPECT_EQ(last.front(), lock_header());
    EXPECT_EQ(node_reads, max_walk_nodes + 1) << describe(last);
    EXPECT_EQ(last.back(), unlock_header()) << describe(last);
    const IndexNode stopped_at = node_in(cyclic, last[last.size() - 2].offset);
    char expected[100];
    std::snprintf(expected, sizeof expected, "Corrupted data base at key = %d at offset %ld.",
                  static_cast<int>(stopped_at.key_count),
                  static_cast<long>(last[last.size() - 2].offset));
    EXPECT_EQ(message(), expected);
    EXPECT_TRUE(no_lock_held(index_name));
    changed_counts(cyclic, read_file(index_name));  // only update counts have changed
}

TEST_F(DataBasePass, AnEmptyTreeReadsNoNode) {
    put_bytes(index_name, 4, std::string(4, '\0'));
    const std::string empty = read_file(index_name);
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(40), 0);
    long index_updates = 0;
    for (const Iteration& it : log.iterations()) {
        if (it.front().kind == TransferKind::lock) {
            ++index_updates;
            EXPECT_EQ(it, (Iteration{lock_header(), read_index(4, 4), read_index(0), write_index(0),
                                     unlock_header()}));
        } else {
            EXPECT_EQ(it, (Iteration{read_index(4, 4)}));
        }
    }
    EXPECT_GT(index_updates, 0);
    EXPECT_TRUE(read_file(index_name) == empty);
    EXPECT_TRUE(read_file(data_name) == built_data);
}

// When the server is gone the root offset cannot be read at all. That is a
// failed read of the index, not an empty tree: the pass ends with the
// message of the path that read it, instead of counting iterations that
// never reached the server. The header lock of an index update is released.
TEST_F(DataBasePass, ARootOffsetThatCannotBeReadEndsThePass) {
    struct Case {
        long iterations_before;  // 0: a record access reads first; 2: the third, an index update
        const char* message;
    };
    for (const Case& c :
         {Case{0, "Read Error at 4."}, Case{2, "Read error on index update at: 4"}}) {
        SCOPED_TRACE(c.message);
        fresh();
        clear_screen();
        if (c.iterations_before > 0) {
            ASSERT_EQ(run_pass(c.iterations_before), 0);
        }
        while (screen->keys_left() > 0) get_key();
        // The next index read (the root offset) fails, as on a lost server.
        inject_faults(FaultPlan{op_read, 1, true, ENOTCONN});
        const int16_t result = data_base_pass(index_file, data_file);
        clear_faults();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(no_lock_held(index_name));
    }
}

// A header cut short (the files being rebuilt) is not padded out again by
// writing the header buffer back.
TEST_F(DataBasePass, AHeaderReadShortIsNotWrittenBack) {
    put_bytes(index_name, 4, std::string(4, '\0'));
    truncate_file(index_name, 100);
    const std::string cut = read_file(index_name);
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(40), 0);
    long index_updates = 0;
    for (const Iteration& it : log.iterations()) {
        if (it.front().kind != TransferKind::lock) continue;
        ++index_updates;
        EXPECT_EQ(it, (Iteration{lock_header(),
                                 read_index(4, 4),
                                 {TransferKind::read, 'I', 0, 256, 100},
                                 unlock_header()}));
    }
    EXPECT_GT(index_updates, 0);
    EXPECT_TRUE(read_file(index_name) == cut);
}

// A 10-key node (never built, but accepted) keeps child pointer 10 in its
// last bytes; a walk that picks child 10 goes there.
TEST_F(DataBasePass, ATenKeyNodeLeadsOnThroughItsTailPointer) {
    IndexNode root = node_in(built_index, 256);
    root.key_count = 10;
    for (int i = 7; i < 10; ++i) root.entries[i].data_offset = 148 * (56 + i);
    child_slot(root, 8) = 1024;
    child_slot(root, 9) = 1280;
    child_slot(root, 10) = 2560;
    put_node(index_name, 256, root);
    IndexNode leaf = node_in(built_index, 512);
    leaf.parent_offset = 256;
    put_node(index_name, 2560, leaf);

    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(300), 0);
    long tail_visits = 0;
    for (const Iteration& it : log.iterations()) {
        for (size_t i = 1; i < it.size(); ++i) {
            if (it[i] == read_index(2560)) {
                ++tail_visits;
                EXPECT_EQ(it[i - 1 - (it[i - 1].kind == TransferKind::write ? 1 : 0)],
                          read_index(256));
            }
        }
    }
    EXPECT_GT(tail_visits, 0);
    EXPECT_EQ(message(), "");
}

// An index update whose header lock another station holds waits through the
// retries, shows the refusal, and the load goes on with the next iteration.
TEST_F(DataBasePass, AHeaderLockHeldElsewhereIsRefusedAndTheLoadGoesOn) {
    InstantClock clock;
    set_clock(&clock);
    LockHolder other(index_name, 0, 4);
    ASSERT_TRUE(other.holding());
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(60), 0);
    const auto iterations = log.iterations();
    ASSERT_EQ(iterations.size(), 60u);
    long refused = 0;
    for (const Iteration& it : iterations) {
        if (it.front().kind != TransferKind::lock) continue;
        ++refused;
        EXPECT_EQ(it.size(), 1u) << "a refused header lock draws and reads nothing more";
        EXPECT_NE(it.front().result, 0);
    }
    EXPECT_GT(refused, 1);
    EXPECT_EQ(clock.hundredths_slept, 1000 * refused) << "ten one-second retries each";
    EXPECT_EQ(screen->text_at(12, 10, 20), " **  Lock Failed  **");
    EXPECT_EQ(totals(), totals_before(iterations, 59));
    EXPECT_TRUE(read_file(index_name) == built_index);
}

TEST_F(DataBasePass, ARecordLockHeldElsewhereEndsTheIterationSilently) {
    InstantClock clock;
    set_clock(&clock);
    LockHolder other(data_name, 0, 9620);
    ASSERT_TRUE(other.holding());
    TransferLog log(index_file, data_file);
    ASSERT_EQ(run_pass(400), 0);
    const auto iterations = log.iterations();
    long refused = 0;
    for (const Iteration& it : iterations) {
        if (it.back().kind == TransferKind::lock && it.back().file == 'D') {
            ++refused;
            EXPECT_NE(it.back().result, 0);
        }
        for (const Transfer& t : it) {
            EXPECT_FALSE(t.kind == TransferKind::write && t.file == 'D') << describe(it);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(message(), "") << "no message for a refused record lock";
    EXPECT_EQ(totals(), totals_before(iterations, 399));
    EXPECT_NE(totals().find("    0 Updates"), std::string::npos);
    EXPECT_TRUE(read_file(data_name) == built_data);
}

// Whenever the screen is looked at between two iterations, or while a lock
// request waits to be asked again, row 10 shows the line that the iteration
// under way wrote at its start (the counts before it), row 12 the message of
// the last refused header lock, and the cursor stands behind what was
// written last, as if the line were written at every iteration.
class WaitLookingClock : public InstantClock {
  public:
    std::function<void()> look;
    void sleep_hundredths(int hundredths) override {
        if (look) look();
        InstantClock::sleep_hundredths(hundredths);
    }
};

TEST_F(DataBasePass, EveryLookShowsTheLineOfTheIterationUnderWayAndTheMessages) {
    LookingConsole console;
    set_console_device(&console);
    show_at(10, 10, "141877 Total  61150 Reads  20415 Updates  10528 Index updates");
    WaitLookingClock clock;
    set_clock(&clock);
    LockHolder other(index_name, 0, 4);
    ASSERT_TRUE(other.holding());
    TransferLog log(index_file, data_file);
    const std::string refused = " **  Lock Failed  **";
    long looks = 0, waits_looked_at = 0;
    // The expectation after `done` iterations, with the one under way (if
    // any) begun: the line of the latest iteration begun, the message of the
    // latest finished one that was refused the header lock.
    auto check = [&](const MemoryConsole& shown, size_t done, bool under_way) {
        const auto iterations = log.iterations();
        const size_t begun = done + (under_way ? 1 : 0);
        const std::string line =
            begun == 0 ? "141877 Total  61150 Reads  20415 Updates  10528 Index updates"
                       : totals_before(iterations, begun - 1);
        EXPECT_EQ(shown.trimmed_from(10, 10), line);
        bool any_refused = false, last_refused = false;
        for (size_t i = 0; i < done && i < iterations.size(); ++i) {
            last_refused = iterations[i].size() == 1 && iterations[i][0].kind == TransferKind::lock;
            any_refused = any_refused || last_refused;
        }
        EXPECT_EQ(shown.trimmed_from(12, 10), any_refused ? refused : "");
        if (under_way) {
            // Waiting for the lock, nothing has been written since the line.
            EXPECT_EQ(shown.cursor_row(), 10);
            EXPECT_EQ(shown.cursor_column(), 10 + static_cast<int>(line.size()));
        } else if (last_refused) {
            EXPECT_EQ(shown.cursor_row(), 12);
            EXPECT_EQ(shown.cursor_column(), 10 + static_cast<int>(refused.size()));
        } else if (begun > 0) {
            EXPECT_EQ(shown.cursor_row(), 10);
            EXPECT_EQ(shown.cursor_column(), 10 + static_cast<int>(line.size()));
        }
    };
    console.look = [&](const MemoryConsole& shown, long poll) {
        SCOPED_TRACE("poll " + std::to_string(poll));
        ++looks;
        check(shown, static_cast<size_t>(poll), false);
    };
    clock.look = [&] {
        SCOPED_TRACE("lock wait");
        ++waits_looked_at;
        check(console, log.iterations().size(), true);
    };
    console.push_key_after_polls(30, key::escape);
    ASSERT_EQ(data_base_pass(index_file, data_file), 0);
    console.look = nullptr;
    clock.look = nullptr;
    EXPECT_EQ(looks, 31);
    EXPECT_GT(waits_looked_at, 10) << "ten waits for every refused header lock";
    EXPECT_EQ(console.trimmed_from(12, 10), refused);
    set_clock(nullptr);
    set_console_device(&*screen);
}

// A pass that ends on a message leaves the cursor behind the message: the
// line of its last iteration was written before it.
TEST_F(DataBasePass, APassEndedByAMessageLeavesTheCursorBehindIt) {
    struct Case {
        int child;  // of the root: 7 is the first iteration's, 6 the index update's
        int32_t pointer;
        int cursor_row, cursor_column;
        const char* message;
    };
    for (const Case& c : {Case{7, -256, 12, 29, "Read Error at -256."},
                          Case{6, -256, 13, 0, "Read error on index update at: -256"}}) {
        SCOPED_TRACE(c.message);
        fresh();
        IndexNode root = node_in(built_index, 256);
        child_slot(root, c.child) = c.pointer;
        put_node(index_name, 256, root);
        clear_screen();
        EXPECT_EQ(run_pass(1000), 1);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(screen->cursor_row(), c.cursor_row);
        EXPECT_EQ(screen->cursor_column(), c.cursor_column);
        while (screen->keys_left() > 0) get_key();
    }
}

// The other station lets go during the retries: the update then goes ahead
// exactly as it would have without the wait.
class ReleasingClock : public InstantClock {
  public:
    void sleep_hundredths(int hundredths) override {
        InstantClock::sleep_hundredths(hundredths);
        if (++sleeps == 3) holder.reset();
    }
    std::unique_ptr<LockHolder> holder;
    int sleeps = 0;
};

TEST_F(DataBasePass, AHeaderLockReleasedDuringTheRetriesIsTaken) {
    ReleasingClock clock;
    set_clock(&clock);
    clock.holder = std::make_unique<LockHolder>(index_name, 0, 4);
    ASSERT_TRUE(clock.holder->holding());
    ASSERT_EQ(run_pass(8), 0);
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_EQ(totals(), "    7 Total      4 Reads      0 Updates      2 Index updates");
    EXPECT_EQ(message(), "");
    const auto changed = changed_counts(built_index, read_file(index_name));
    EXPECT_EQ(changed, (std::vector<std::pair<int32_t, int32_t>>{{256, 2}, {1024, 1}, {2048, 2}}));
}

// The whole load as the main menu starts it.
class DataBaseLoad : public StationTest {};

std::string pause_prompt;
int capture_pause(MemoryConsole& console) {
    pause_prompt = console.trimmed_from(16, 10);
    return key::enter;
}

TEST_F(DataBaseLoad, RunsPassesUntilNThenClosesBothFilesUnchangedInLength) {
    build_quietly(*screen, 2);
    const int descriptors = open_descriptor_count();
    seed_random(5);  // the load seeds the generator itself
    screen->push_key_after_polls(8, key::escape);
    screen->push_keys(" x");
    screen->push_key(key::escape);
    screen->push_key('n');
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    EXPECT_EQ(screen->keys_left(), 0u);
    EXPECT_EQ(screen->trimmed_from(2, 10), "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
    EXPECT_EQ(screen->trimmed_from(4, 10), "Load type : Data Base Load");
    EXPECT_EQ(screen->trimmed_from(7, 10), "Accessing Network Data Base.");
    EXPECT_EQ(screen->trimmed_from(10, 10),
              "    7 Total      4 Reads      0 Updates      2 Index updates");
    EXPECT_EQ(screen->trimmed_from(14, 10), "Press the ESC key to terminate load.");
    EXPECT_EQ(screen->text_at(16, 10, 16), "Load starts at: ");
    EXPECT_EQ(screen->text_at(17, 10, 16), "       ends at: ");
    EXPECT_EQ(screen->text_at(18, 10, 16), "         after: ");
    EXPECT_EQ(screen->trimmed_from(20, 10), "Continue load? [Y/N]");
    EXPECT_EQ(file_size(index_name), 2560);
    EXPECT_EQ(file_size(data_name), 9620);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(DataBaseLoad, YAfterACorruptedPassStartsANewPassWithItsCountsAtZero) {
    build_quietly(*screen, 2);
    IndexNode leaf = node_in(read_file(index_name), 2048);
    leaf.key_count = 11;
    put_node(index_name, 2048, leaf);
    screen->push_key_after_polls(1000000, 'y');  // taken by the question, never by the ESC test
    screen->push_key_after_polls(4,
                                 key::escape);  // three polls in the first pass, one in the second
    screen->push_key('N');
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    EXPECT_EQ(screen->trimmed_from(12, 10), "Corrupted data base at key = 11 at offset 2048.");
    EXPECT_EQ(screen->trimmed_from(10, 10),
              "    0 Total      0 Reads      0 Updates      0 Index updates");
    EXPECT_EQ(screen->trimmed_from(20, 10), "Continue load? [Y/N]");
    EXPECT_TRUE(no_lock_held(index_name));
}

// Files that a build left unfinished, and files that are sound.
struct FilesLeft {
    const char* name;
    std::function<void()> leave;  // applied to a data base of two levels as built
    const char* refused;          // the file named, or nullptr: loaded
};

// The header that the build writes before the tree: the empty tree, with
// only the offset of the first node set.
void empty_tree_header() {
    IndexHeader header;
    header.next_node_offset = index_block_size;
    IndexBlock block;
    encode_header(header, block);
    put_bytes(index_name, 0, std::string(reinterpret_cast<const char*>(block), sizeof block));
}

class UnfinishedBuild : public DataBaseLoad, public ::testing::WithParamInterface<FilesLeft> {};

TEST_P(UnfinishedBuild, IsRefusedWithItsOwnResultAndASoundOneIsLoaded) {
    InstantClock clock;
    set_clock(&clock);
    build_quietly(*screen, 2);
    GetParam().leave();
    const std::string index = read_file(index_name), data = read_file(data_name);
    const int descriptors = open_descriptor_count();
    if (GetParam().refused != nullptr) {
        screen->on_empty = capture_pause;
        pause_prompt.clear();
        EXPECT_EQ(data_base_load(index_name, data_name), 3);
        EXPECT_EQ(screen->trimmed_from(14, 10),
                  std::string("The data base build did not finish: ") + GetParam().refused);
        EXPECT_EQ(pause_prompt, "Press any key to see main menu.");
        EXPECT_EQ(screen->trimmed_from(10, 10), "") << "the load ran";
        EXPECT_FALSE(exists("VEXBENCH.JSONL") &&
                     read_file("VEXBENCH.JSONL").find("\"load\"") != std::string::npos)
            << "a refused load recorded a run";
    } else {
        screen->push_key_after_polls(40, key::escape);
        screen->push_key('N');
        EXPECT_EQ(data_base_load(index_name, data_name), 0);
        EXPECT_EQ(screen->trimmed_from(14, 10), "Press the ESC key to terminate load.");
        EXPECT_NE(screen->trimmed_from(10, 10).find("39 Total"), std::string::npos);
    }
    EXPECT_EQ(read_file(index_name).size(), index.size());
    EXPECT_EQ(read_file(data_name).size(), data.size());
    if (GetParam().refused != nullptr) {
        EXPECT_TRUE(read_file(index_name) == index && read_file(data_name) == data);
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_TRUE(no_lock_held(index_name));
    EXPECT_EQ(entries_besides_records(), (std::vector<std::string>{data_name, index_name}));
}

INSTANTIATE_TEST_SUITE_P(
    FilesLeft, UnfinishedBuild,
    ::testing::Values(
        FilesLeft{"EmptyTreeOverNodes", empty_tree_header, "VEXBENCH.IDX"},
        FilesLeft{"IndexCutShort", [] { truncate_file(index_name, 2304); }, "VEXBENCH.IDX"},
        FilesLeft{"DataCutShort", [] { truncate_file(data_name, 9620 - 148); }, "VEXBENCH.DAT"},
        FilesLeft{"BothCutShort",
                  [] {
                      truncate_file(index_name, 1024);
                      truncate_file(data_name, 0);
                  },
                  "VEXBENCH.IDX"},
        FilesLeft{"Sound", [] {}, nullptr},
        // The empty tree of a build of no levels: the header alone.
        FilesLeft{"EmptyTreeAlone",
                  [] {
                      truncate_file(index_name, 256);
                      truncate_file(data_name, 0);
                      empty_tree_header();
                  },
                  nullptr},
        // Longer than the totals: not what a build leaves unfinished.
        FilesLeft{"DataLongerThanItsTotals",
                  [] { put_bytes(data_name, 9620, std::string(148, 'x')); }, nullptr}),
    [](const ::testing::TestParamInfo<FilesLeft>& each) { return std::string(each.param.name); });

// While another station builds the files it holds the header lock, and they
// look unfinished: the load goes on, and finds the data base once the build
// has written its totals.
TEST_F(DataBaseLoad, FilesBeingBuiltElsewhereAreNotRefused) {
    InstantClock clock;
    set_clock(&clock);
    build_quietly(*screen, 2);
    empty_tree_header();
    LockHolder builder(index_name, 0, update_lock_length);
    ASSERT_TRUE(builder.holding());
    screen->push_key_after_polls(10, key::escape);
    screen->push_key('N');
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    EXPECT_EQ(screen->trimmed_from(14, 10), "Press the ESC key to terminate load.");
    EXPECT_EQ(screen->trimmed_from(20, 10), "Continue load? [Y/N]");
}

// The build opens its files, truncating them, a moment before it holds the
// lock: files found unfinished are looked at again a second later, and a
// build that has taken the lock meanwhile is waited for like any other.
class LockTakenWhileWaiting : public InstantClock {
  public:
    std::unique_ptr<LockHolder> builder;
    int long_waits = 0;
    void sleep_hundredths(int hundredths) override {
        if (hundredths >= 100 && !builder) {
            ++long_waits;
            builder = std::make_unique<LockHolder>(index_name, 0, update_lock_length);
        }
        InstantClock::sleep_hundredths(hundredths);
    }
};

TEST_F(DataBaseLoad, FilesFoundUnfinishedAreLookedAtAgainASecondLater) {
    LockTakenWhileWaiting clock;
    set_clock(&clock);
    build_quietly(*screen, 2);
    truncate_file(data_name, 0);  // the build has just opened the data file
    screen->push_key_after_polls(10, key::escape);
    screen->push_key('N');
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    EXPECT_EQ(clock.long_waits, 1);
    ASSERT_TRUE(clock.builder && clock.builder->holding());
    EXPECT_EQ(screen->trimmed_from(14, 10), "Press the ESC key to terminate load.");
}

TEST_F(DataBaseLoad, MissingFilesAreReportedAndNothingStaysOpen) {
    const int descriptors = open_descriptor_count();
    screen->on_empty = capture_pause;
    EXPECT_EQ(data_base_load(index_name, data_name), 1);
    EXPECT_EQ(screen->trimmed_from(14, 10), "Cannot open index file: VEXBENCH.IDX");
    EXPECT_EQ(pause_prompt, "Press any key to see main menu.");
    EXPECT_FALSE(exists(index_name)) << "the load creates nothing";

    write_file(index_name, std::string(2560, '\0'));
    pause_prompt.clear();
    EXPECT_EQ(data_base_load(index_name, data_name), 2);
    EXPECT_EQ(screen->trimmed_from(14, 10), "Cannot open data file: VEXBENCH.DAT");
    EXPECT_EQ(pause_prompt, "Press any key to see main menu.");
    EXPECT_FALSE(exists(data_name));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

}  // namespace
