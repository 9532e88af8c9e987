#include "timed/timed_operations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace {

constexpr const char* work_name = "TMP03114";

// A file in which every 4-byte little-endian word holds its own offset, so
// that what a read brought into the buffer tells where it was made.
void write_offset_file(const std::string& name, int32_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int32_t offset = 0; offset + 4 <= size; offset += 4) {
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(offset + b)] = static_cast<char>(offset >> (8 * b));
    }
    write_file(name, bytes);
}

int32_t word_at(const uint8_t* bytes) {
    return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

using TimedOperation = int16_t (*)(FileHandle, int32_t, int32_t);

struct Calls {
    long seeks, reads, writes;
};

class TimedOperationsTest : public StationTest {
  protected:
    ~TimedOperationsTest() override { close_work(); }
    void open_work(bool truncate = false) {
        close_work();
        handle =
            open_file(work_name,
                      open_read_write | open_binary | open_create | (truncate ? open_truncate : 0u),
                      Sharing::compatibility);
        ASSERT_NE(handle, -1);
    }
    void close_work() {
        if (handle != -1) close_file(handle);
        handle = -1;
    }
    // Runs the operation once per kind of call and counts that kind. The
    // operations are repeatable: each starts at offset 0 and the random ones
    // seed the generator, so every pass does the same.
    Calls count_calls(TimedOperation operation, int32_t file_size, int32_t record_size) {
        Calls calls{};
        long* counters[] = {&calls.seeks, &calls.reads, &calls.writes};
        const unsigned kinds[] = {op_seek, op_read, op_write};
        for (int k = 0; k < 3; ++k) {
            inject_faults(FaultPlan{kinds[k], 0, false, EIO});
            EXPECT_EQ(operation(handle, file_size, record_size), 0);
            *counters[k] = counted_file_calls();
            clear_faults();
        }
        return calls;
    }
    FileHandle handle = -1;
};

// -- The record loop -------------------------------------------------------

struct LoopCase {
    int32_t file_size, record_size;
    long transfers;
    long file_after_append;
};

TEST_F(TimedOperationsTest, EveryOperationMakesOneTransferPerRecordRoundedUp) {
    const LoopCase cases[] = {
        {1048576, 512, 2048, 1048576},
        {1048576, 16384, 64, 1048576},
        {1000, 512, 2, 1024},
        {100, 512, 1, 512},
        {16384, 16384, 1, 16384},
        {1, 1, 1, 1},
        {0, 512, 0, 0},
        {-5, 512, 0, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_size) + "/" + std::to_string(c.record_size));
        open_work(true);
        const long n = c.transfers;

        Calls append = count_calls(append_test, c.file_size, c.record_size);
        EXPECT_EQ(append.seeks, 1);
        EXPECT_EQ(append.writes, n);
        EXPECT_EQ(append.reads, 0);
        EXPECT_EQ(file_size(work_name), c.file_after_append);

        Calls read = count_calls(sequential_read_test, c.file_size, c.record_size);
        EXPECT_EQ(read.seeks, 1);
        EXPECT_EQ(read.reads, n);
        EXPECT_EQ(read.writes, 0);

        // The sequential write goes over the full file in place.
        count_calls(append_test, c.file_size, c.record_size);
        EXPECT_EQ(file_size(work_name), c.file_after_append);

        // One positioning at the start, then one before every record.
        Calls random_read = count_calls(random_read_test, c.file_size, c.record_size);
        EXPECT_EQ(random_read.seeks, 1 + n);
        EXPECT_EQ(random_read.reads, n);
        EXPECT_EQ(random_read.writes, 0);

        Calls random_write = count_calls(random_write_test, c.file_size, c.record_size);
        EXPECT_EQ(random_write.seeks, 1 + n);
        EXPECT_EQ(random_write.writes, n);
        EXPECT_EQ(random_write.reads, 0);
        if (c.file_size >= c.record_size) {
            EXPECT_EQ(file_size(work_name), c.file_after_append);
        } else if (c.file_size > 0) {
            // A file smaller than a record: a write past its end can extend it.
            EXPECT_LE(file_size(work_name), c.record_size + (c.record_size - c.file_size - 1));
        }
    }
}

TEST_F(TimedOperationsTest, RandomTestsSeedEvenWhenTheyMakeNoTransfer) {
    open_work(true);
    set_random_state(4242);
    EXPECT_EQ(random_read_test(handle, 0, 512), 0);
    EXPECT_EQ(random_state(), 19u);
    set_random_state(4242);
    EXPECT_EQ(random_write_test(handle, -1, 512), 0);
    seed_random(19);
    next_random();  // the stamp is drawn all the same
    const uint32_t after_stamp = random_state();
    set_random_state(4242);
    random_write_test(handle, -1, 512);
    EXPECT_EQ(random_state(), after_stamp);
}

// -- Stamping --------------------------------------------------------------

TEST(TestBufferStamp, SetsEvery17thByteFrom0To16371AndNothingElse) {
    const struct { uint8_t stamp, stored; } stamps[] = {{100, 103}, {253, 0}, {0, 3}};
    for (const auto& s : stamps) {
        std::memset(test_buffer, 0xA5, sizeof test_buffer);
        stamp_test_buffer(s.stamp);
        int stamped = 0;
        for (int p = 0; p < test_buffer_size; ++p) {
            const bool reached = p % 17 == 0 && p <= 16371;
            ASSERT_EQ(test_buffer[p], reached ? s.stored : 0xA5) << "position " << p;
            stamped += reached;
        }
        EXPECT_EQ(stamped, 964);
    }
}

TEST_F(TimedOperationsTest, AppendStampsWithItsOwnDrawAndWritesTheBuffer) {
    open_work(true);
    std::memset(test_buffer, 0xA5, sizeof test_buffer);
    set_random_state(987654);
    const uint8_t expected = static_cast<uint8_t>((next_random() & 0xFF) + 3);
    set_random_state(987654);

    ASSERT_EQ(append_test(handle, 1000, 512), 0);
    EXPECT_EQ(test_buffer[0], expected);
    EXPECT_EQ(test_buffer[17], expected);
    EXPECT_EQ(test_buffer[16371], expected);
    for (int p = 16372; p < test_buffer_size; ++p) EXPECT_EQ(test_buffer[p], 0xA5);
    EXPECT_EQ(test_buffer[1], 0xA5);

    close_work();
    const std::string record(reinterpret_cast<const char*>(test_buffer), 512);
    EXPECT_EQ(read_file(work_name), record + record);
}

// The writing tests stamp the buffer once, before their first write; what a
// read test left in it between two calls is stamped over all the same, and
// every record of the call carries the stamp.
TEST_F(TimedOperationsTest, AWriteAfterAReadStampsWhatTheReadLeftInTheBuffer) {
    write_offset_file(work_name, 65536);
    open_work();
    ASSERT_EQ(sequential_read_test(handle, 65536, 4096), 0);
    const std::vector<uint8_t> read_back(test_buffer, test_buffer + test_buffer_size);
    EXPECT_EQ(word_at(test_buffer), 61440);  // the last record read

    set_random_state(4242);
    const uint8_t expected = static_cast<uint8_t>((next_random() & 0xFF) + 3);
    set_random_state(4242);
    ASSERT_EQ(append_test(handle, 65536, 4096), 0);
    close_work();

    std::string record(4096, '\0');
    for (int p = 0; p < 4096; ++p) {
        record[static_cast<size_t>(p)] =
            static_cast<char>(p % 17 == 0 ? expected : read_back[static_cast<size_t>(p)]);
    }
    const std::string file = read_file(work_name);
    ASSERT_EQ(file.size(), 65536u);
    for (size_t block = 0; block < file.size(); block += 4096) {
        EXPECT_EQ(file.compare(block, 4096, record), 0) << "record at " << block;
    }
}

// -- Random offsets ----------------------------------------------------------

TEST(RandomRecordOffset, FirstOffsetsAfterSeeding19) {
    seed_random(19);
    const int32_t expected[] = {409600, 126976, 856064, 503808};
    for (int32_t offset : expected) EXPECT_EQ(random_record_offset(1048576, 4096), offset);
}

struct OffsetCase {
    int32_t file_size, record_size;
    int32_t highest;  // the largest offset the draws give (the lowest is 0)
    bool on_record_starts;
};

TEST(RandomRecordOffset, StaysInsideTheSpanAndNeverPicksTheLastRecord) {
    const OffsetCase cases[] = {
        {1048576, 4096, 1048576 - 2 * 4096, true},  // records 0 to n-2
        {1048576, 512, 1048576 - 2 * 512, true},
        {33554432, 512, 32767 * 512, true},  // more records than draws reach
        {8192, 4096, 0, true},               // two records: always the first
        {1000, 512, 480, false},             // 512 v mod 488
        {100, 512, 408, false},              // smaller than a record: 512 v mod 412
        {16384, 16384, 0, true},             // no span at all
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_size) + "/" + std::to_string(c.record_size));
        seed_random(19);
        int32_t low = INT32_MAX, high = INT32_MIN;
        bool off_record = false;
        for (int i = 0; i < 200000; ++i) {
            const int32_t offset = random_record_offset(c.file_size, c.record_size);
            if (c.file_size > c.record_size) {
                ASSERT_NE(offset, c.file_size - c.record_size);
            }
            low = std::min(low, offset);
            high = std::max(high, offset);
            off_record = off_record || offset % c.record_size != 0;
        }
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, c.highest);
        EXPECT_EQ(off_record, !c.on_record_starts);
    }
}

TEST(RandomRecordOffset, DrawsOnceEvenWithoutASpan) {
    seed_random(19);
    EXPECT_EQ(random_record_offset(16384, 16384), 0);
    EXPECT_EQ(next_random(), 15331);
}

// A read that fails ends the operation at once, with the buffer holding the
// record before it: a fault at the (k+1)-th read shows the k-th offset.
TEST_F(TimedOperationsTest, RandomReadVisitsTheSeededOffsetsEveryTime) {
    write_offset_file(work_name, 1048576);
    open_work();
    const int32_t expected[] = {409600, 126976, 856064, 503808};
    for (int round = 0; round < 2; ++round) {
        for (int k = 1; k <= 4; ++k) {
            inject_faults(FaultPlan{op_read, k + 1, false, EIO});
            EXPECT_NE(random_read_test(handle, 1048576, 4096), 0);
            EXPECT_EQ(counted_file_calls(), k + 1);
            EXPECT_EQ(word_at(test_buffer), expected[k - 1]) << "read " << k;
            EXPECT_EQ(word_at(test_buffer + 4092), expected[k - 1] + 4092);
        }
        clear_faults();
    }
    // A whole run ends at the offset of the 256th draw after the seed.
    seed_random(19);
    int32_t last = 0;
    for (int i = 0; i < 256; ++i) last = 4096 * (next_random() % 255);
    ASSERT_EQ(random_read_test(handle, 1048576, 4096), 0);
    EXPECT_EQ(word_at(test_buffer), last);
}

TEST_F(TimedOperationsTest, RandomWriteStamps103AtTheSeededOffsets) {
    write_offset_file(work_name, 1048576);
    const std::string before = read_file(work_name);
    open_work();
    for (int p = 0; p < test_buffer_size; ++p) test_buffer[p] = static_cast<uint8_t>(p % 13 + 1);

    // Three writes are made; the fourth fails and ends the test.
    inject_faults(FaultPlan{op_write, 4, false, EIO});
    EXPECT_NE(random_write_test(handle, 1048576, 4096), 0);
    clear_faults();
    close_work();

    const std::string after = read_file(work_name);
    ASSERT_EQ(after.size(), before.size());
    std::set<int32_t> changed;
    for (int32_t block = 0; block < 1048576; block += 4096) {
        if (after.compare(static_cast<size_t>(block), 4096, before, static_cast<size_t>(block),
                          4096) != 0) {
            changed.insert(block);
        }
    }
    EXPECT_EQ(changed, (std::set<int32_t>{126976, 856064, 503808}));
    for (int32_t block : changed) {
        for (int p = 0; p < 4096; ++p) {
            const uint8_t byte = static_cast<uint8_t>(after[static_cast<size_t>(block + p)]);
            ASSERT_EQ(byte, p % 17 == 0 ? 103 : p % 13 + 1) << "offset " << block + p;
        }
    }
    EXPECT_EQ(test_buffer[16371], 103);
    EXPECT_EQ(test_buffer[16372], 16372 % 13 + 1);
}

TEST_F(TimedOperationsTest, FileEqualToARecordIsReadAndWrittenAtOffsetZero) {
    open_work(true);
    ASSERT_EQ(append_test(handle, 16384, 16384), 0);
    ASSERT_EQ(random_write_test(handle, 16384, 16384), 0);
    ASSERT_EQ(random_read_test(handle, 16384, 16384), 0);
    close_work();
    EXPECT_EQ(file_size(work_name), 16384);
    EXPECT_EQ(static_cast<uint8_t>(read_file(work_name)[0]), 103);
}

// -- Failed and short transfers ------------------------------------------------

struct FaultCase {
    const char* name;
    TimedOperation operation;
    FileOpKind kind;
    long fail_at;  // among the calls of that kind
};

TEST_F(TimedOperationsTest, AFailedTransferOrPositioningEndsTheOperation) {
    const FaultCase cases[] = {
        {"append, 2nd write", append_test, op_write, 2},
        {"append, start seek", append_test, op_seek, 1},
        {"sequential read, 2nd read", sequential_read_test, op_read, 2},
        {"random read, 3rd read", random_read_test, op_read, 3},
        {"random read, 2nd record seek", random_read_test, op_seek, 3},
        {"random write, 1st write", random_write_test, op_write, 1},
        {"random write, 1st record seek", random_write_test, op_seek, 2},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_offset_file(work_name, 8 * 512);
        open_work();
        inject_faults(FaultPlan{c.kind, c.fail_at, false, EIO});
        EXPECT_EQ(c.operation(handle, 8 * 512, 512), 1);
        // Nothing of that kind was tried after the failure.
        EXPECT_EQ(counted_file_calls(), c.fail_at);
        clear_faults();
    }
}

// A write that stores part of the record (here the file size limit of the
// process cuts it) fails the test like a refused one.
TEST_F(TimedOperationsTest, AShortWriteEndsTheOperation) {
    open_work(true);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 700;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int16_t result = append_test(handle, 1000, 512);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(file_size(work_name), 700);
}

TEST_F(TimedOperationsTest, ShortReadsWhereTheFileIsSmallerAreNoFailure) {
    write_file(work_name, std::string(1000, 'x'));  // 1000 bytes: the 2nd record is short
    open_work();
    EXPECT_EQ(sequential_read_test(handle, 1000, 512), 0);
    EXPECT_EQ(sequential_read_test(handle, 2000, 512), 0);  // reads past the end get 0 bytes
    // A file smaller than a record: random reads reach past its end.
    write_file(work_name, std::string(100, 'y'));
    open_work();
    EXPECT_EQ(random_read_test(handle, 100, 512), 0);
    EXPECT_EQ(append_test(handle, 100, 512), 0);
    EXPECT_EQ(random_read_test(handle, 100, 512), 0);
}

}  // namespace
