// The two files of the data base simulation: an index file of 256-byte blocks
// (a header, then the B-tree nodes) and a data file of 148-byte records.
//
// Every station on the network reads and writes these blocks, so their layout
// is fixed byte for byte: integers little-endian, texts NUL-terminated in
// fixed-width fields. The records below are converted to and from that layout
// field by field; their memory image is never written to a file, so neither
// padding nor the machine's byte order can leak onto the disk.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "setup/setup_limits.h"

constexpr int32_t index_block_size = 256;  // header and nodes
constexpr int32_t data_record_size = 148;
constexpr int node_entry_count = 10;
constexpr int key_text_size = 16;  // 15 characters and a NUL
constexpr int data_text_size = 128;
constexpr int16_t min_node_keys = 5;  // what readers accept
constexpr int16_t max_node_keys = 10;
constexpr int32_t root_offset_position = 4;  // bytes 4-7 of the header
constexpr int32_t update_lock_length = 4;    // bytes 0-3 of the header

// Where the fields lie inside the blocks, for the readers that look at a few
// fields of every block straight in its bytes instead of decoding it whole.
// A node: reserved word, key count, parent, ten entries (child pointer, data
// offset, key text), the tail child pointer, the update count.
constexpr int32_t header_reserved_at = 24;
constexpr int32_t node_key_count_at = 2;
constexpr int32_t node_parent_at = 4;
constexpr int32_t node_entries_at = 8;
constexpr int32_t node_entry_size = 24;
constexpr int32_t entry_data_offset_at = 4;
constexpr int32_t entry_key_text_at = 8;
constexpr int32_t node_tail_child_at = 248;
constexpr int32_t node_update_count_at = 252;
constexpr int32_t record_key_text_at = 4;
constexpr int32_t record_data_text_at = 20;
// Child pointer i (0 to 10) of a node's block; the eleventh is the tail.
constexpr int32_t node_child_pointer_at(int i) {
    return node_entries_at + node_entry_size * i;
}
static_assert(node_child_pointer_at(node_entry_count) == node_tail_child_at);

// The longest root-to-leaf walk, in nodes, that a data base of these files
// can have: the data base load and the check stop a walk there, for a longer
// one can only be a cycle of child pointers in a damaged file. The build makes
// at most deepest_data_base levels; the bound allows two more, and no sound
// tree of these files is deeper, whoever built it: every inner node has at
// least min_node_keys + 1 children, so a tree one level deeper than the bound
// would need more index than the 32-bit offsets reach (checked below).
constexpr int max_walk_nodes = deepest_data_base + 2;

// The bytes of index that the smallest tree of the given levels takes: the
// header and the nodes of a tree whose every node has the fewest children.
constexpr int64_t smallest_index_of(int levels) {
    int64_t nodes = 0, level_nodes = 1;
    for (int level = 0; level < levels; ++level) {
        nodes += level_nodes;
        level_nodes *= min_node_keys + 1;
    }
    return (nodes + 1) * index_block_size;
}
static_assert(smallest_index_of(max_walk_nodes + 1) > INT32_MAX,
              "a tree one level deeper than the walk bound must not fit the 32-bit offsets");

using IndexBlock = uint8_t[index_block_size];
using DataBlock = uint8_t[data_record_size];

// Bytes 0-255 of the index file. The reserved bytes are kept as read, so a
// header read and written back is written back unchanged.
struct IndexHeader {
    int32_t update_lock = 0;
    int32_t root_offset = 0;
    int32_t node_count = 0;
    int32_t record_count = 0;
    int32_t next_node_offset = 0;
    int32_t next_data_offset = 0;
    uint8_t reserved[index_block_size - 24] = {};
};

struct NodeEntry {
    int32_t child_offset = 0;  // the subtree before this key; 0 = none
    int32_t data_offset = 0;   // this key's record in the data file
    char key_text[key_text_size] = {};
};

// A node holds every byte of its block, so a node read and written back
// differs from what was read only where the writer changed it.
struct IndexNode {
    int16_t reserved = 0;
    int16_t key_count = 0;
    int32_t parent_offset = 0;
    NodeEntry entries[node_entry_count];
    int32_t tail_child_offset = 0;  // child pointer 10 of a 10-key node
    int32_t update_count = 0;
};

struct DataRecord {
    uint32_t reserved = 0;
    char key_text[key_text_size] = {};
    char data_text[data_text_size] = {};
};

// The one in-memory header of the program: the build keeps its running totals
// in it, the data base load reads the file's header into it and writes it back.
extern IndexHeader index_header;

void encode_header(const IndexHeader& header, IndexBlock& bytes);
void decode_header(const IndexBlock& bytes, IndexHeader& header);
void encode_node(const IndexNode& node, IndexBlock& bytes);
void decode_node(const IndexBlock& bytes, IndexNode& node);
void encode_record(const DataRecord& record, DataBlock& bytes);
void decode_record(const DataBlock& bytes, DataRecord& record);

// Child pointer i (0 to 10) of a node: entry i's child_offset for i up to 9,
// tail_child_offset for 10.
int32_t child_pointer(const IndexNode& node, int i);
int32_t& child_slot(IndexNode& node, int i);

// A key as the files hold it: the record number in decimal, left-justified
// and padded with blanks to 15 characters ("%-15ld"), then a NUL.
void format_key_text(int32_t number, char (&text)[key_text_size]);

// 16- and 32-bit little-endian values inside a block.
int16_t load_int16(const uint8_t* bytes);
int32_t load_int32(const uint8_t* bytes);
void store_int32(uint8_t* bytes, int32_t value);

// Positioned transfers and locks at an offset from the start of the file:
// one seek, then one read, write or lock request. When the positioning fails
// (a negative offset from a damaged file, say) nothing is transferred or
// locked and the result is -1: a transfer at whatever position the file
// happened to have would read or damage the wrong block.
int32_t read_at(FileHandle file, int32_t offset, void* buffer, uint16_t count);
int32_t write_at(FileHandle file, int32_t offset, const void* buffer, uint16_t count);
// 0 when the range is locked, non-zero when it was refused after the retries.
int lock_at(FileHandle file, int32_t offset, int32_t length);
int unlock_at(FileHandle file, int32_t offset, int32_t length);
// One request, no retries: 0 locked, 1 held elsewhere, -1 locking not
// available here (or the positioning failed).
int try_lock_at(FileHandle file, int32_t offset, int32_t length);

// Test hook: when set, every read_at, write_at, lock_at and unlock_at is
// reported after it was made, with its result.
enum class TransferKind { read, write, lock, unlock };
using TransferObserver = void (*)(TransferKind kind, FileHandle file, int32_t offset, int32_t count,
                                  int32_t result);
void observe_transfers(TransferObserver observer);  // nullptr: none
