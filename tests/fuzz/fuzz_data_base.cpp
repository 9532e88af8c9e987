// Node reading on any index file beside the data file of a 2-level build:
// the blocks decode and encode back to the same bytes, the data base check
// reports without failing, and a data base load pass ends with one of its
// messages or by ESC, leaving both files as long as they were and changed
// only in the nodes' update counts and the records' bytes 20 and 21.
#include <cstring>
#include <string>

#include "console/console.h"
#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "fuzz_support.h"
#include "helpers/check/data_base_check.h"
#include "platform/files.h"
#include "platform/random.h"
#include "setup/setup_table.h"

namespace {

constexpr const char* index_name = "FUZZ.IDX";
constexpr const char* data_name = "FUZZ.DAT";
constexpr long iterations = 40;

std::string built_data;

struct Writes {
    static FileHandle index, data;
    static void observe(TransferKind kind, FileHandle file, int32_t offset, int32_t,
                        int32_t result) {
        if (kind != TransferKind::write || result < 0) return;
        const int32_t block = file == index ? index_block_size : data_record_size;
        fuzz::expect(offset >= 0 && offset % block == 0, "a block written off its boundary");
    }
};
FileHandle Writes::index = -1;
FileHandle Writes::data = -1;

// Only the bytes a load may change differ: update counts (bytes 252-255 of
// a node, never the header) and bytes 20 and 21 of a record.
void expect_changed_only(const std::string& before, const std::string& after, size_t block,
                         size_t first, size_t low, size_t high, const char* what) {
    fuzz::expect(before.size() == after.size(), what);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const size_t within = i % block;
        fuzz::expect(i >= first && within >= low && within <= high, what);
    }
}

bool starts_with(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    fuzz::WatchedConsole console;
    console.push_key(' ');
    SetupValues setup = setup_values();
    setup.index_file = "SEED.IDX";
    setup.data_file = "SEED.DAT";
    setup.data_base_depth = 2;
    if (build_data_base(setup).result != 0) fuzz::fail("cannot build the data base");
    built_data = fuzz::read_whole("SEED.DAT");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index_bytes(reinterpret_cast<const char*>(data), size);

    // Every whole block reads and writes back to the same bytes.
    for (size_t at = 0; at + index_block_size <= size; at += index_block_size) {
        IndexBlock in, out;
        std::memcpy(in, data + at, sizeof in);
        if (at == 0) {
            IndexHeader header;
            decode_header(in, header);
            encode_header(header, out);
        } else {
            IndexNode node;
            decode_node(in, node);
            encode_node(node, out);
        }
        fuzz::expect(std::memcmp(in, out, sizeof in) == 0,
                     "a block did not encode back to its bytes");
    }

    fuzz::write_whole(index_name, data, size);
    fuzz::write_whole(data_name, reinterpret_cast<const uint8_t*>(built_data.data()),
                      built_data.size());

    const DataBaseCheck check = check_data_base(index_name, data_name);
    fuzz::expect(!check.unreadable, "the check could not read the files");
    std::FILE* sink = std::fopen("/dev/null", "w");
    const int status = print_data_base_check(check, index_name, data_name, sink);
    std::fclose(sink);
    fuzz::expect(status == 0 || status == 1, "the check gave an exit status other than 0 or 1");

    fuzz::WatchedConsole console;
    const FileHandle index =
        open_file(index_name, open_read_write | open_binary, Sharing::deny_none);
    const FileHandle records =
        open_file(data_name, open_read_write | open_binary, Sharing::deny_none);
    fuzz::expect(index >= 0 && records >= 0, "cannot open the files");
    Writes::index = index;
    Writes::data = records;
    observe_transfers(Writes::observe);
    seed_random(171);
    console.push_key_after_polls(iterations, key::escape);
    const int16_t result = data_base_pass(index, records);
    observe_transfers(nullptr);
    close_file(index);
    close_file(records);

    const std::string message = console.trimmed_from(12, 10);
    if (result == 0) {
        fuzz::expect(console.keys_left() == 0, "the pass ended without its ESC");
        fuzz::expect(message.empty() || message == " **  Lock Failed  **",
                     "a clean pass left a message");
    } else {
        fuzz::expect(result == 1, "the pass gave a result other than 0 or 1");
        fuzz::expect(starts_with(message, "Corrupted data base at Key = ") ||
                         starts_with(message, "Read Error at ") ||
                         starts_with(message, "Corrupted data base at key = ") ||
                         starts_with(message, "Read error on index update at: "),
                     "the pass ended without one of its messages");
    }
    fuzz::expect(console.scrolls == 0, "the pass scrolled the screen");
    expect_changed_only(index_bytes, fuzz::read_whole(index_name), index_block_size,
                        index_block_size, 252, 255,
                        "the index file changed outside the nodes' update counts");
    expect_changed_only(built_data, fuzz::read_whole(data_name), data_record_size, 0, 20, 21,
                        "the data file changed outside bytes 20 and 21 of its records");
    return 0;
}
