#include "database/data_base_build.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "console/console.h"
#include "database/data_base_files.h"
#include "database/lock_watch.h"
#include "loads/count_line.h"
#include "platform/clock.h"
#include "platform/monotonic_clock.h"
#include "platform/random.h"
#include "results/action_records.h"
#include "results/late_results.h"
#include "setup/sizes.h"

namespace {

// Every station seeds the generator alike, so every build of one depth gives
// the same files everywhere and the loads of all stations walk the same tree.
constexpr uint16_t build_seed = 171;
constexpr char record_data[] = "This is data";

// Blocks that did not reach the file whole. The build still runs to its end
// and shows the totals it worked out, but it must not pass a data base with
// holes for a good one.
long failed_writes = 0;

void write_block(FileHandle file, int32_t offset, const void* bytes, uint16_t size) {
    if (write_at(file, offset, bytes, size) != size) ++failed_writes;
}

// The header of the empty tree goes first, the one with the totals last,
// and the header lock of the loads' index updates is held from before the
// first to after the last. An index update of a station loading the files
// meanwhile reads the header under that lock and writes it back: were it
// let in between, it could write the empty tree's header back over the
// finished one, and the files would hold the whole tree under a header that
// shows none. And a station that starts the load meanwhile sees by the lock
// that the data base is being built, not left unfinished. When the lock
// cannot be had (held elsewhere through all the retries, or no locking on
// this file system) the build goes on all the same.
void write_header(FileHandle index_file) {
    IndexBlock bytes;
    encode_header(index_header, bytes);
    write_block(index_file, 0, bytes, index_block_size);
}

// The lock watch of the build in progress, tended every so many nodes: a
// node takes a few microseconds, the watch's next business is seconds away,
// and a look at the clock every 64 nodes sees it due soon enough.
LockWatch* build_watch = nullptr;
constexpr int nodes_per_watch_check = 64;
int nodes_until_watch_check = nodes_per_watch_check;

void tend_build_watch() {
    if (build_watch == nullptr || --nodes_until_watch_check > 0) return;
    nodes_until_watch_check = nodes_per_watch_check;
    if (monotonic_ns() >= build_watch->due_ns()) build_watch->tend();
}

// "Adding %2d keys in index record %d.\r" at row 12, column 10, for every
// node: the build's live line, put together only when the screen is looked
// at. A 7-level build makes 290,108 nodes, and formatting and writing the
// line for each of them made it 4 % slower (2.36 s against 2.24 s, measured
// side by side).
class ProgressLine final : public LiveLine {
  public:
    int key_count = 0;
    int32_t node = 0;
    size_t render(char* text, size_t room) const override {
        CountLine line;
        line.text("Adding ").number(key_count, 2).text(" keys in index record ").number(node);
        return line.text(".\r").copy_to(text, room);
    }
};

ProgressLine progress;

// Every record of any data base lies within the first 2^31 bytes.
constexpr int32_t whole_data_file = INT32_MAX;

// The build's precise record: what it made, how long it took (without the
// time its lock watch took) and whether it all reached the disk
// (completed), and the lock warning that stood. A build that could not
// create its files built nothing.
void save_build_record(ActionOutcome& outcome, const SetupValues& setup, int16_t levels,
                       int32_t start_time, int64_t start_ns, const LockWatch* watch) {
    BuildFigures build;
    build.levels = levels;
    build.start_time = start_time;
    build.ns = monotonic_ns() - start_ns - (watch != nullptr ? watch->spent_ns() : 0);
    // Without a watch the build made nothing: its figures stay 0, whatever
    // the header still holds of an earlier build.
    if (watch != nullptr) {
        build.lock_warning = watch->warning();
        build.completed = failed_writes == 0;
        build.nodes = index_header.node_count;
        build.records = index_header.record_count;
        build.bytes = int64_t{index_header.next_node_offset} + index_header.next_data_offset;
    }
    append_build_record(outcome, build, setup);
}

// A data base file opened for the build: made new (created), or the one
// that is there, not yet cut.
FileHandle open_data_base_file(const char* name, bool& created) {
    const unsigned flags = open_read_write | open_binary | open_create;
    FileHandle file = open_file(name, flags | open_new, Sharing::deny_none);
    created = file >= 0;
    if (file < 0 && errno == EEXIST) file = open_file(name, flags, Sharing::deny_none);
    return file;
}

// The old files are cut to nothing only once the header lock is had: an
// index update of a station loading them holds that lock through its walk
// and its writes, which would otherwise land in the files being built and
// lengthen them past the new tree. A record update in progress holds only
// its record's lock: the whole data file is locked for the moment of the
// cut, so that no record is written back behind it. Where a lock cannot be
// had, the files are cut all the same. 0 when both were cut; 1 when the
// data file could not be (nothing is changed then), 2 when the index file
// could not be (the data file is cut).
int16_t cut_files(FileHandle index_file, FileHandle data_file) {
    const bool data_locked = lock_at(data_file, 0, whole_data_file) == 0;
    int16_t result = 0;
    if (truncate_file(data_file, 0) != 0) {
        result = 1;
    } else if (truncate_file(index_file, 0) != 0) {
        result = 2;
    }
    if (data_locked) unlock_at(data_file, 0, whole_data_file);
    return result;
}

void show_summary_row(int16_t row, const char* name, int32_t count, int32_t length) {
    char size_text[size_text_room];
    set_cursor(row, 10);
    print_formatted("%-13s contains %6ld records  ( %s )\n", name, static_cast<long>(count),
                    format_size(length, size_text));
}

}  // namespace

int16_t build_subtree(FileHandle index_file, FileHandle data_file, int32_t parent_offset,
                      int32_t& destination, int16_t levels) {
    if (levels <= 0) {
        destination = 0;
        return 0;
    }
    // This level's own buffers: the node is written only after all of its
    // subtrees, while the levels below use theirs.
    IndexNode node;
    DataRecord record;
    node.parent_offset = parent_offset;

    ++index_header.node_count;
    tend_build_watch();
    node.key_count = static_cast<int16_t>(next_random() % 5 + 5);
    const int32_t offset = index_header.next_node_offset;
    index_header.next_node_offset += index_block_size;

    progress.key_count = node.key_count;
    progress.node = index_header.node_count;
    progress.stale = true;
    // The build reads no key and writes nothing else while it runs.
    show_when_due();

    for (int i = 0; i < node.key_count; ++i) {
        build_subtree(index_file, data_file, offset, child_slot(node, i),
                      static_cast<int16_t>(levels - 1));
        record.reserved = 0;
        format_key_text(index_header.record_count, record.key_text);
        ++index_header.record_count;
        std::memcpy(record.data_text, record_data, sizeof record_data);
        std::memcpy(node.entries[i].key_text, record.key_text, key_text_size);
        node.entries[i].data_offset = index_header.next_data_offset;

        DataBlock record_bytes;
        encode_record(record, record_bytes);
        write_block(data_file, index_header.next_data_offset, record_bytes, data_record_size);
        index_header.next_data_offset += data_record_size;
    }
    build_subtree(index_file, data_file, offset, child_slot(node, node.key_count),
                  static_cast<int16_t>(levels - 1));

    IndexBlock node_bytes;
    encode_node(node, node_bytes);
    write_block(index_file, offset, node_bytes, index_block_size);
    destination = offset;
    return 0;
}

ActionOutcome build_data_base(const SetupValues& setup) {
    ActionOutcome outcome;
    const char* index_name = setup.index_file;
    const char* data_name = setup.data_file;
    const int16_t levels = depth_in_range(setup.data_base_depth);

    clear_screen();
    show_at(2, 10, title_line);
    show_at(4, 10, "Creating data base files. ");
    show_pair_at(6, 10, "Index file: ", index_name);
    show_pair_at(7, 10, "Data  file: ", data_name);
    show_at(8, 10, "Levels    : ");
    print_formatted("%d", static_cast<int>(levels));
    // Row 22 is the lock watch's; the warning goes to the outcome alone.
    warn_of_late_results(outcome, setup, -1, 0);

    seed_random(build_seed);
    const int32_t start_time = calendar_time();
    const int64_t start_ns = monotonic_ns();

    // Neither file is opened through a link someone planted at its name,
    // nor when it is no regular file (open_file refuses both): either is
    // then a file that cannot be created.
    bool data_created = false, index_created = false;
    const FileHandle data_file = open_data_base_file(data_name, data_created);
    if (data_file < 0) {
        show_message(outcome, 14, 10, "Cannot create data file: ", data_name);
        pause_at(16, 10, "Press any key to see main menu.", "");
        save_build_record(outcome, setup, levels, start_time, start_ns, nullptr);
        outcome.result = 1;
        return outcome;
    }
    const FileHandle index_file = open_data_base_file(index_name, index_created);
    if (index_file < 0) {
        show_message(outcome, 14, 10, "Cannot create index file: ", index_name);
        pause_at(16, 10, "Press any key to see main menu.", "");
        close_file(data_file);
        // A data file made for this build goes again; one that was there
        // is left as it was, for nothing of it has been cut yet.
        if (data_created) delete_file(data_name);
        save_build_record(outcome, setup, levels, start_time, start_ns, nullptr);
        outcome.result = 2;
        return outcome;
    }

    // Whether locks keep the stations apart here: said at once on a client
    // known to keep them to itself, watched through the beacons while the
    // tree is written.
    LockWatch watch(index_name, data_name, outcome);
    failed_writes = 0;
    index_header = IndexHeader{};
    index_header.next_node_offset = index_block_size;
    const bool header_locked = lock_at(index_file, 0, update_lock_length) == 0;
    const int16_t not_cut = cut_files(index_file, data_file);
    if (not_cut != 0) {
        // A file that cannot be cut cannot be made anew: as when it cannot
        // be created. The data file goes again once it was cut, as when the
        // index file cannot be created; a file made for this build goes.
        if (header_locked) unlock_at(index_file, 0, update_lock_length);
        close_file(index_file);
        close_file(data_file);
        if (not_cut == 2 || data_created) delete_file(data_name);
        if (index_created) delete_file(index_name);
        show_message(outcome, 14, 10,
                     not_cut == 1 ? "Cannot create data file: " : "Cannot create index file: ",
                     not_cut == 1 ? data_name : index_name);
        pause_at(16, 10, "Press any key to see main menu.", "");
        save_build_record(outcome, setup, levels, start_time, start_ns, nullptr);
        outcome.result = not_cut;
        return outcome;
    }
    write_header(index_file);
    watch.begin();
    build_watch = &watch;
    nodes_until_watch_check = nodes_per_watch_check;
    show_live_line(12, 10, progress);
    build_subtree(index_file, data_file, 0, index_header.root_offset, levels);
    end_live_line();
    build_watch = nullptr;
    write_header(index_file);
    if (header_locked) unlock_at(index_file, 0, update_lock_length);
    watch.end();
    // Closing commits the files; a commit that fails loses what was written.
    if (close_file(index_file) != 0) ++failed_writes;
    if (close_file(data_file) != 0) ++failed_writes;
    save_build_record(outcome, setup, levels, start_time, start_ns, &watch);

    show_summary_row(14, index_name, index_header.node_count, index_header.next_node_offset);
    show_summary_row(15, data_name, index_header.record_count, index_header.next_data_offset);
    if (failed_writes != 0) {
        show_message(outcome, 16, 10, "Error occurred.  ", "The data base files are incomplete.");
        outcome.result = 3;
    }
    pause_at(17, 10, "Press any key for main menu.", "");
    return outcome;
}
