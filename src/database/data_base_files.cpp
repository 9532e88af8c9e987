/*
 * Turns the index header, nodes and records into their fixed byte blocks and back, and carries out
 * the positioned reads, writes and locks on the two files. A writer fills a struct, encodes it
 * into a block and passes the block to write_at; a reader goes the other way and must see a full
 * count from read_at before it decodes. Encoders and decoders check nothing, so judging key counts
 * and offsets is left to the callers. The transfer and lock functions share the file position of
 * their handle and tell one optional observer what came of each call.
 */
#include "database/data_base_files.h"

#include <cstring>

#include "platform/locks.h"

// The build resets it before each tree and an index update of the load overwrites it with the
// file's header, so its contents hold only until the next of either.
IndexHeader index_header;

namespace {

TransferObserver transfer_observer = nullptr;

// For locks and unlocks, count carries the length of the range.
void report(TransferKind kind, FileHandle file, int32_t offset, int32_t count, int32_t result) {
    if (transfer_observer != nullptr) transfer_observer(kind, file, offset, count, result);
}

// Shifting the unsigned copy keeps the bit pattern of negative values: -2 is stored as FE FF.
void store_int16(uint8_t* bytes, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    bytes[0] = static_cast<uint8_t>(bits);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

int16_t load_int16(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int32_t load_int32(const uint8_t* bytes) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 80 hex or
    // more would be shifted into the sign bit.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) |
                          (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(bits);
}

void store_int32(uint8_t* bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    bytes[0] = static_cast<uint8_t>(bits);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
    bytes[2] = static_cast<uint8_t>(bits >> 16);
    bytes[3] = static_cast<uint8_t>(bits >> 24);
}

// The six integers take bytes 0 to 23 and the reserved bytes the other 232, so the whole block is
// set and the caller may pass an uninitialised one.
void encode_header(const IndexHeader& header, IndexBlock& bytes) {
    store_int32(bytes + 0, header.update_lock);
    store_int32(bytes + 4, header.root_offset);
    store_int32(bytes + 8, header.node_count);
    store_int32(bytes + 12, header.record_count);
    store_int32(bytes + 16, header.next_node_offset);
    store_int32(bytes + 20, header.next_data_offset);
    std::memcpy(bytes + header_reserved_at, header.reserved, sizeof header.reserved);
}

void decode_header(const IndexBlock& bytes, IndexHeader& header) {
    header.update_lock = load_int32(bytes + 0);
    header.root_offset = load_int32(bytes + 4);
    header.node_count = load_int32(bytes + 8);
    header.record_count = load_int32(bytes + 12);
    header.next_node_offset = load_int32(bytes + 16);
    header.next_data_offset = load_int32(bytes + 20);
    std::memcpy(header.reserved, bytes + header_reserved_at, sizeof header.reserved);
}

// All ten entries are written whatever key_count says, so unused ones go out as the struct holds
// them. Entry 9 starts at 8 + 24 * 9 = 224 and ends at 248, where the tail pointer begins.
void encode_node(const IndexNode& node, IndexBlock& bytes) {
    store_int16(bytes + 0, node.reserved);
    store_int16(bytes + node_key_count_at, node.key_count);
    store_int32(bytes + node_parent_at, node.parent_offset);
    for (int i = 0; i < node_entry_count; ++i) {
        uint8_t* entry = bytes + node_child_pointer_at(i);
        store_int32(entry + 0, node.entries[i].child_offset);
        store_int32(entry + entry_data_offset_at, node.entries[i].data_offset);
        std::memcpy(entry + entry_key_text_at, node.entries[i].key_text, key_text_size);
    }
    store_int32(bytes + node_tail_child_at, node.tail_child_offset);
    store_int32(bytes + node_update_count_at, node.update_count);
}

// key_count is taken as found, even from a damaged block. Callers must check its range before they
// use it as an index or a divisor.
void decode_node(const IndexBlock& bytes, IndexNode& node) {
    node.reserved = load_int16(bytes + 0);
    node.key_count = load_int16(bytes + node_key_count_at);
    node.parent_offset = load_int32(bytes + node_parent_at);
    for (int i = 0; i < node_entry_count; ++i) {
        const uint8_t* entry = bytes + node_child_pointer_at(i);
        node.entries[i].child_offset = load_int32(entry + 0);
        node.entries[i].data_offset = load_int32(entry + entry_data_offset_at);
        std::memcpy(node.entries[i].key_text, entry + entry_key_text_at, key_text_size);
    }
    node.tail_child_offset = load_int32(bytes + node_tail_child_at);
    node.update_count = load_int32(bytes + node_update_count_at);
}

// The texts are copied at full width, including what follows their NUL, so the caller's struct
// must be initialised throughout. 4 + 16 + 128 bytes fill the 148.
void encode_record(const DataRecord& record, DataBlock& bytes) {
    store_int32(bytes + 0, static_cast<int32_t>(record.reserved));
    std::memcpy(bytes + record_key_text_at, record.key_text, key_text_size);
    std::memcpy(bytes + record_data_text_at, record.data_text, data_text_size);
}

void decode_record(const DataBlock& bytes, DataRecord& record) {
    record.reserved = static_cast<uint32_t>(load_int32(bytes + 0));
    std::memcpy(record.key_text, bytes + record_key_text_at, key_text_size);
    std::memcpy(record.data_text, bytes + record_data_text_at, data_text_size);
}

void format_key_text(int32_t number, char (&text)[key_text_size]) {
    // By hand rather than through the formatted output: the build writes two
    // million keys at 7 levels, and this is most of its own work beside the
    // writes. The result is exactly that of "%-15ld".
    char digits[12];
    int count = 0;
    // Negating in unsigned arithmetic gives the lowest value, -2147483648, its magnitude without
    // signed overflow.
    uint32_t rest = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    // The digits come out lowest first, 2050 as 0, 5, 0, 2, and are copied back in reverse below.
    // Testing at the end gives the number 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    int at = 0;
    if (number < 0) text[at++] = '-';
    while (count > 0) text[at++] = digits[--count];
    while (at < key_text_size - 1) text[at++] = ' ';
    text[key_text_size - 1] = '\0';
}

// A node with n keys has n + 1 children. With 5 keys the last child is in entries[5], whose key
// and data offset are unused; only with 10 keys does it fall to the tail.
int32_t child_pointer(const IndexNode& node, int i) {
    return i < node_entry_count ? node.entries[i].child_offset : node.tail_child_offset;
}

// The reference points into the node itself: the build hands it to the recursive call that fills
// it in, so the node must stay in place until that call returns.
int32_t& child_slot(IndexNode& node, int i) {
    return i < node_entry_count ? node.entries[i].child_offset : node.tail_child_offset;
}

// The result can be less than count at the end of the file, and the rest of the buffer then keeps
// its old bytes.
int32_t read_at(FileHandle file, int32_t offset, void* buffer, uint16_t count) {
    const int32_t result = seek_to(file, offset) < 0 ? -1 : read_bytes(file, buffer, count);
    report(TransferKind::read, file, offset, count, result);
    return result;
}

int32_t write_at(FileHandle file, int32_t offset, const void* buffer, uint16_t count) {
    const int32_t result = seek_to(file, offset) < 0 ? -1 : write_bytes(file, buffer, count);
    report(TransferKind::write, file, offset, count, result);
    return result;
}

// The region starts at the current file position, hence the seek. A failed seek and a refused lock
// both give a non-zero result, so callers need only test for 0.
int lock_at(FileHandle file, int32_t offset, int32_t length) {
    const int result = seek_to(file, offset) < 0 ? -1 : lock_region(file, length);
    report(TransferKind::lock, file, offset, length, result);
    return result;
}

// The load relies on 1 and -1 staying apart: 1 makes it wait for a build, -1 makes it go on
// without locks. Observers see the same kind as for lock_at.
int try_lock_at(FileHandle file, int32_t offset, int32_t length) {
    const int result = seek_to(file, offset) < 0 ? -1 : try_lock_region(file, length);
    report(TransferKind::lock, file, offset, length, result);
    return result;
}

int unlock_at(FileHandle file, int32_t offset, int32_t length) {
    // The seek is part of each attempt, since transfers made under the lock have moved the file
    // position.
    const auto release = [=] {
        return seek_to(file, offset) < 0 ? -1 : unlock_region(file, length);
    };
    // A release that failed is asked once more: a range left locked keeps
    // every other station waiting for it, ten seconds at a time, until this
    // station next happens to release it, and all the while it waits for
    // the operator's answer at the end of a pass.
    int result = release();
    if (result != 0) result = release();
    // Reported once, with the final result, even when two requests were made.
    report(TransferKind::unlock, file, offset, length, result);
    return result;
}

// Replaces the observer set before; there is one at a time.
void observe_transfers(TransferObserver observer) {
    transfer_observer = observer;
}
