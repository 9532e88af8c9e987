/*
 * Pins the disk format of the index and data files, and the calls that read, write and lock at a
 * given offset. The record tests work in memory: they fill a struct, encode it and compare single
 * bytes, or push random blocks through decode and encode. The transfer tests share a fixture that
 * opens one 1024-byte file twice, since a lock conflict needs a second open to show itself. Its
 * clock counts the time slept, which lets a test measure how long a refused lock was retried.
 */
#include "database/data_base_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/data_base_test_support.h"
#include "platform/faults.h"
#include "platform/locks.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace {

int32_t int32_at(const uint8_t* bytes, int at) {
    return load_int32(bytes + at);
}

// Each field gets a value of its own, so two swapped fields or a wrong stride show up. The
// single-byte checks prove the byte order by themselves; the later ones go through load_int32 and
// rely on it.
TEST(DataBaseRecords, NodeFieldsLieAtTheirBytesLittleEndian) {
    IndexNode node;
    node.reserved = 0x0102;
    node.key_count = 7;
    node.parent_offset = 0x11223344;
    for (int i = 0; i < node_entry_count; ++i) {
        node.entries[i].child_offset = 256 * (i + 2);
        // Negative offsets, from -148 down to -1480, show that the sign survives the encoding.
        node.entries[i].data_offset = -148 * (i + 1);
        std::snprintf(node.entries[i].key_text, key_text_size, "%-15d", i);
    }
    node.tail_child_offset = 0x0A0B0C0D;
    node.update_count = -2;

    IndexBlock bytes;
    encode_node(node, bytes);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0x44);
    EXPECT_EQ(bytes[7], 0x11);
    for (int i = 0; i < node_entry_count; ++i) {
        EXPECT_EQ(int32_at(bytes, 8 + 24 * i), 256 * (i + 2));
        EXPECT_EQ(int32_at(bytes, 12 + 24 * i), -148 * (i + 1));
        EXPECT_EQ(std::memcmp(bytes + 16 + 24 * i, node.entries[i].key_text, key_text_size), 0);
    }
    EXPECT_EQ(bytes[248], 0x0D);
    EXPECT_EQ(bytes[251], 0x0A);
    EXPECT_EQ(int32_at(bytes, 252), -2);

    // Child pointer i is the 32-bit value at byte 8 + 24 i; pointer 10 is the tail.
    for (int i = 0; i <= node_entry_count; ++i)
        EXPECT_EQ(child_pointer(node, i), int32_at(bytes, 8 + 24 * i));

    // The positions for readers that look at fields straight in the bytes
    // are those the node is written at.
    EXPECT_EQ(load_int16(bytes), 0x0102);
    EXPECT_EQ(load_int16(bytes + node_key_count_at), 7);
    EXPECT_EQ(load_int32(bytes + node_parent_at), 0x11223344);
    for (int i = 0; i <= node_entry_count; ++i)
        EXPECT_EQ(load_int32(bytes + node_child_pointer_at(i)), child_pointer(node, i));
    // The last entry starts at 8 + 24 * 9 = 224, with its data offset at 228 and its key text from
    // 232 to 247, right before the tail pointer at 248.
    const uint8_t* last = bytes + node_child_pointer_at(node_entry_count - 1);
    EXPECT_EQ(load_int32(last + entry_data_offset_at), -148 * node_entry_count);
    EXPECT_EQ(std::memcmp(last + entry_key_text_at, node.entries[9].key_text, key_text_size), 0);
    EXPECT_EQ(load_int32(bytes + node_update_count_at), -2);
    const uint8_t negative[] = {0xFE, 0xFF};
    EXPECT_EQ(load_int16(negative), -2);
    // Slot 10 lies past the ten entries, so writing through it must reach the tail pointer at byte
    // 248.
    child_slot(node, 10) = 4096;
    encode_node(node, bytes);
    EXPECT_EQ(int32_at(bytes, 248), 4096);
}

TEST(DataBaseRecords, HeaderAndRecordFieldsLieAtTheirBytes) {
    IndexHeader header;
    header.update_lock = 1;
    header.root_offset = 256;
    header.node_count = 9;
    header.record_count = 65;
    header.next_node_offset = 2560;
    header.next_data_offset = 9620;
    IndexBlock bytes;
    encode_header(header, bytes);
    const int32_t expected[] = {1, 256, 9, 65, 2560, 9620};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(int32_at(bytes, 4 * i), expected[i]);
    // Six fields of four bytes end at byte 23; the other 232 bytes of the block must come out
    // zero.
    for (int i = 24; i < index_block_size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

    DataRecord record;
    std::memcpy(record.key_text, "63             ", 16);
    std::memcpy(record.data_text, "This is data", 13);
    DataBlock record_bytes;
    encode_record(record, record_bytes);
    // The test leaves the first four bytes of the record unset, so they must default to zero. The
    // key text follows at 4 and the data text at 20.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_bytes), 4), std::string(4, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_bytes) + 4, 16),
              std::string("63             \0", 16));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_bytes) + 20, 13),
              std::string("This is data\0", 13));
}

TEST(DataBaseRecords, KeyTextsAreTheRecordNumberLeftJustifiedInFifteen) {
    // 30888, 247585 and 2031582 are the last record numbers of builds five, six and seven levels
    // deep. INT32_MIN is the longest text, 11 characters with its sign.
    for (const int32_t number : {0, 7, 10, 65, 9999, 30888, 247585, 2031582, 123456789, INT32_MAX,
                                 -1, -2031582, INT32_MIN}) {
        char expected[key_text_size];
        std::snprintf(expected, sizeof expected, "%-15ld", static_cast<long>(number));
        char text[key_text_size];
        // With the buffer full of x, a padding blank or closing zero that format_key_text fails to
        // write makes the comparison fail.
        std::memset(text, 'x', sizeof text);
        format_key_text(number, text);
        EXPECT_EQ(std::string(text, sizeof text), std::string(expected, sizeof expected)) << number;
    }
}

// A node, header or record read and written back must come back byte for
// byte, whatever the block holds: the load rewrites nodes it read and the
// header it read, and must change nothing but what it means to change.
TEST(DataBaseRecords, EveryBlockSurvivesDecodeAndEncodeUnchanged) {
    seed_random(7);
    for (int round = 0; round < 20; ++round) {
        IndexBlock original, again;
        DataBlock record_original, record_again;
        for (auto& b : original) b = static_cast<uint8_t>(next_random());
        for (auto& b : record_original) b = static_cast<uint8_t>(next_random());

        IndexNode node;
        decode_node(original, node);
        encode_node(node, again);
        ASSERT_EQ(std::memcmp(original, again, sizeof original), 0) << "node, round " << round;

        IndexHeader header;
        // The whole block is compared, so the decoded header has to carry bytes 24 to 255 along
        // with its six fields.
        decode_header(original, header);
        encode_header(header, again);
        ASSERT_EQ(std::memcmp(original, again, sizeof original), 0) << "header, round " << round;

        DataRecord record;
        decode_record(record_original, record);
        encode_record(record, record_again);
        ASSERT_EQ(std::memcmp(record_original, record_again, sizeof record_original), 0)
            << "record, round " << round;
    }
}

class PositionedTransfers : public StationTest {
  protected:
    PositionedTransfers() {
        write_file("BLOCKS", std::string(1024, 'a'));
        // Both opens deny nothing to others, so they can stand side by side like two stations.
        file = open_file("BLOCKS", open_read_write | open_binary, Sharing::deny_none);
        other = open_file("BLOCKS", open_read_write | open_binary, Sharing::deny_none);
        set_clock(&clock);
    }
    ~PositionedTransfers() override {
        close_file(file);
        close_file(other);
    }
    InstantClock clock;
    FileHandle file = -1;
    FileHandle other = -1;
};

TEST_F(PositionedTransfers, ReadAndWriteAtTheOffsetFromTheStart) {
    char buffer[4];
    EXPECT_EQ(write_at(file, 300, "WXYZ", 4), 4);
    // Bytes 298 and 299 are still the filler, and 300 and 301 hold the W and X just written.
    EXPECT_EQ(read_at(file, 298, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "aaWX");
    EXPECT_EQ(read_at(file, 1022, buffer, 4), 2);  // short at the end of the file
    EXPECT_EQ(read_at(file, 4096, buffer, 4), 0);  // nothing beyond it
    EXPECT_EQ(file_size("BLOCKS"), 1024);
}

// A damaged pointer must not turn into a transfer at wherever the file's
// position happened to stand.
TEST_F(PositionedTransfers, AFailedPositioningTransfersNothing) {
    char buffer[4];
    ASSERT_EQ(read_at(file, 512, buffer, 4), 4);  // the position now stands at 516
    EXPECT_EQ(write_at(file, -256, "WXYZ", 4), -1);
    EXPECT_EQ(read_at(file, -256, buffer, 4), -1);
    EXPECT_NE(lock_at(file, -256, 4), 0);
    // The other handle still stands at 0, so this range covers the whole file and would collide
    // with a lock left anywhere in it.
    EXPECT_EQ(try_lock_region(other, 1024), 0) << "a refused positioning must not lock anything";
    // The region counts from the current position, so it is set back to the start before
    // unlocking.
    seek_to(other, 0);
    unlock_region(other, 1024);

    // Offset 0 is valid, so only the injected failure of the first seek can stop this write.
    inject_faults({op_seek, 1, false, EIO});
    EXPECT_EQ(write_at(file, 0, "WXYZ", 4), -1);
    clear_faults();
    EXPECT_EQ(read_file("BLOCKS"), std::string(1024, 'a'));
}

TEST_F(PositionedTransfers, LocksAtTheOffsetConflictAcrossOpensAndAreWaitedFor) {
    // This is record 2, bytes 296 to 443. The range at 400 falls inside it, and 444 is the first
    // byte after it.
    ASSERT_EQ(lock_at(file, 296, 148), 0);
    EXPECT_NE(lock_at(other, 296, 148), 0);
    EXPECT_EQ(clock.hundredths_slept, 1000) << "ten retries, a second apart";
    EXPECT_NE(lock_at(other, 400, 4), 0) << "an overlapping range is refused too";
    EXPECT_EQ(lock_at(other, 444, 148), 0) << "the next record is free";
    EXPECT_EQ(lock_at(other, 0, 4), 0);
    EXPECT_EQ(unlock_at(file, 296, 148), 0);
    // The same request that was refused above now succeeds, so the first handle's lock was what
    // stood in its way.
    EXPECT_EQ(lock_at(other, 296, 148), 0);
}

}  // namespace
