#include "database/data_base_load.h"

#include <utility>

#include "console/console.h"
#include "database/data_base_files.h"
#include "database/lock_watch.h"
#include "loads/count_line.h"
#include "loads/load_run_frame.h"
#include "platform/cache_mode.h"
#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/monotonic_clock.h"
#include "platform/random.h"
#include "results/action_records.h"
#include "results/late_results.h"
#include "results/run_recorder.h"

namespace {

// The same seed on every station: all stations walk the same nodes and
// records in the same order, which is what makes their updates collide.
constexpr uint16_t load_seed = 171;
constexpr int16_t load_column = 10;
constexpr int16_t message_row = 12;

// The running counts of one pass, 32 bits wide as the count line shows them.
// They wrap rather than overflow: a load left running for days must not
// reach undefined behaviour.
struct PassCounts {
    int32_t total = 0;
    int32_t reads = 0;
    int32_t updates = 0;
    int32_t index_updates = 0;
};

void count(int32_t& counter) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// What a pass gives its precise record beside the counts of its line: locks
// refused after their retries (header and record locks).
struct PassFigures {
    int64_t lock_refusals = 0;
};

PassFigures pass_figures;

// One for the program: its histogram and intervals are too large for the
// stack.
RunRecorder& pass_recorder() {
    static RunRecorder recorder;
    return recorder;
}

// The counts of the pass that ended last, for its record.
PassCounts last_pass_counts;

// The pass's working buffers, set up once per pass so that an iteration
// allocates nothing.
struct PassState {
    IndexBlock node_bytes;
    IndexNode node;
    DataBlock record_bytes;
    IndexBlock header_bytes;
    // Where a message that ends the pass is kept.
    ActionOutcome* outcome = nullptr;
    // The data file, for a look at the files when a read failed.
    FileHandle data_file = -1;
    // ESC came while the pass waited for another station's build.
    bool escape_seen = false;
    // The header this pass read last (at its last index update).
    IndexHeader seen_header;
    bool header_seen = false;
};

// A read that failed while another station rebuilds the files (it has just
// truncated them): true when the station waited for the build to end and
// the pass goes on with the new files; false when no build was at work and
// the failure stands.
bool waited_out_a_build(FileHandle index_file, PassState& state, int32_t offset);

bool key_count_valid(const IndexNode& node) {
    return node.key_count >= min_node_keys && node.key_count <= max_node_keys;
}

// The root offset, bytes 4-7 of the header. A read that comes back short (a
// station rebuilding the files has just truncated them) finds an empty tree.
// A read that fails outright (the server is gone) is a failed read of the
// index: taking it for an empty tree would let the pass spin on at full
// speed, counting work that never reached the server.
bool read_root_offset(FileHandle index_file, int32_t& offset) {
    uint8_t bytes[4];
    const int32_t got = read_at(index_file, root_offset_position, bytes, sizeof bytes);
    if (got < 0) return false;
    offset = got == static_cast<int32_t>(sizeof bytes) ? load_int32(bytes) : 0;
    return true;
}

// A node read counts only when the whole block came back: a short read (a
// station rebuilding the files truncates them under us) leaves the buffer
// holding part of the previous node.
bool read_node(FileHandle index_file, int32_t offset, PassState& state) {
    // Nodes lie on whole blocks; a damaged pointer between two would be read
    // as a node made of both, and an index update would write it back there.
    if (offset % index_block_size != 0) return false;
    if (read_at(index_file, offset, state.node_bytes, index_block_size) != index_block_size) {
        return false;
    }
    decode_node(state.node_bytes, state.node);
    return true;
}

void write_node(FileHandle index_file, int32_t offset, PassState& state) {
    encode_node(state.node, state.node_bytes);
    write_at(index_file, offset, state.node_bytes, index_block_size);
}

// Walks down from the root without a lock and then reads one record, or
// updates it under a lock on its 148 bytes. False when the pass must end.
bool record_access(FileHandle index_file, FileHandle data_file, PassCounts& counts,
                   PassState& state) {
    int32_t offset = 0;
    if (!read_root_offset(index_file, offset)) {
        if (waited_out_a_build(index_file, state, root_offset_position)) return true;
        show_message_formatted(*state.outcome, message_row, load_column, "Read Error at %ld.",
                               static_cast<long>(root_offset_position));
        return false;
    }
    IndexNode& node = state.node;
    for (;;) {
        if (offset == 0) return true;
        if (next_random() % 10 == 0) return true;
        if (!read_node(index_file, offset, state)) {
            if (waited_out_a_build(index_file, state, offset)) return true;
            show_message_formatted(*state.outcome, message_row, load_column, "Read Error at %ld.",
                                   static_cast<long>(offset));
            return false;
        }
        if (!key_count_valid(node)) {
            if (waited_out_a_build(index_file, state, offset)) return true;
            show_message_formatted(*state.outcome, message_row, load_column,
                                   "Corrupted data base at Key = %d at offset %ld.",
                                   static_cast<int>(node.key_count), static_cast<long>(offset));
            return false;
        }
        if (next_random() % 2 == 0) break;
        offset = child_pointer(node, next_random() % (node.key_count + 1));
    }
    offset = node.entries[next_random() % node.key_count].data_offset;

    if (next_random() % 4 != 0) {
        count(counts.reads);
        read_at(data_file, offset, state.record_bytes, data_record_size);
        return true;
    }
    // A damaged data offset off a record boundary would exchange two bytes in
    // the middle of a record: it is passed over like a refused lock.
    if (offset % data_record_size != 0) return true;
    if (lock_at(data_file, offset, data_record_size) != 0) {
        ++pass_figures.lock_refusals;
        return true;
    }
    count(counts.updates);
    // Only a whole record is written back: after a short read the buffer
    // would still hold another record's bytes.
    if (read_at(data_file, offset, state.record_bytes, data_record_size) == data_record_size) {
        std::swap(state.record_bytes[20], state.record_bytes[21]);
        write_at(data_file, offset, state.record_bytes, data_record_size);
    }
    unlock_at(data_file, offset, data_record_size);
    return true;
}

// Walks from the root to a leaf under the header lock, rewriting nodes with
// a raised update count. False when the pass must end.
bool index_update(FileHandle index_file, PassCounts& counts, PassState& state) {
    count(counts.index_updates);
    if (lock_at(index_file, 0, update_lock_length) != 0) {
        ++pass_figures.lock_refusals;
        show_at(message_row, load_column, " **  Lock Failed  **");
        return true;
    }
    int32_t offset = 0;
    if (!read_root_offset(index_file, offset)) {
        unlock_at(index_file, 0, update_lock_length);
        if (waited_out_a_build(index_file, state, root_offset_position)) return true;
        show_message_formatted(*state.outcome, message_row, load_column,
                               "Read error on index update at: %ld\n",
                               static_cast<long>(root_offset_position));
        return false;
    }
    // The header goes back as it was read; one that did not come back whole
    // is not written at all, so a truncated file is never padded out again.
    const bool header_whole =
        read_at(index_file, 0, state.header_bytes, index_block_size) == index_block_size;
    if (header_whole) {
        decode_header(state.header_bytes, index_header);
        state.seen_header = index_header;
        state.header_seen = true;
    }

    IndexNode& node = state.node;
    int32_t last_offset = 0;
    int nodes_walked = 0;
    while (offset != 0) {
        last_offset = offset;
        if (!read_node(index_file, offset, state)) {
            // Nothing of this walk has been written back wrongly: the nodes
            // before were whole. The header stays as it is.
            unlock_at(index_file, 0, update_lock_length);
            if (waited_out_a_build(index_file, state, offset)) return true;
            show_message_formatted(*state.outcome, message_row, load_column,
                                   "Read error on index update at: %ld\n",
                                   static_cast<long>(offset));
            return false;
        }
        // A walk longer than any data base can be is a cycle of child
        // pointers: without this it would go round for ever holding the lock.
        const bool bad_keys = !key_count_valid(node);
        if (bad_keys || ++nodes_walked > max_walk_nodes) {
            unlock_at(index_file, 0, update_lock_length);
            if (bad_keys && waited_out_a_build(index_file, state, offset)) return true;
            show_message_formatted(*state.outcome, message_row, load_column,
                                   "Corrupted data base at key = %d at offset %ld.\n",
                                   static_cast<int>(node.key_count), static_cast<long>(offset));
            return false;
        }
        if (next_random() % 4 != 0) {
            ++node.update_count;
            write_node(index_file, last_offset, state);
        }
        offset = child_pointer(node, next_random() % (node.key_count + 1));
    }
    // The leaf is rewritten once more at the end; with an empty tree there is
    // no node to rewrite.
    if (last_offset != 0) {
        ++node.update_count;
        write_node(index_file, last_offset, state);
    }
    if (header_whole) {
        encode_header(index_header, state.header_bytes);
        write_at(index_file, 0, state.header_bytes, index_block_size);
    }
    unlock_at(index_file, 0, update_lock_length);
    return true;
}

// "%5ld Total  %5ld Reads  %5ld Updates  %5ld Index updates", put together
// without the printf machinery.
class TotalsLine final : public LiveLine {
  public:
    explicit TotalsLine(const PassCounts& counts) : counts_(counts) {}
    size_t render(char* text, size_t room) const override {
        CountLine line;
        line.number(counts_.total, 5).text(" Total  ").number(counts_.reads, 5).text(" Reads  ");
        line.number(counts_.updates, 5).text(" Updates  ").number(counts_.index_updates, 5);
        return line.text(" Index updates").copy_to(text, room);
    }

  private:
    const PassCounts& counts_;
};

// ---- a build that did not finish ----
//
// The build writes the header of the empty tree first and the totals last,
// and holds the header lock from the one to the other. A build that was
// killed, or that lost writes, leaves files that the header does not
// describe: the empty tree under an index file longer than its header, or a
// file shorter than the header's totals (next_node_offset for the index
// file, next_data_offset for the data file). A load on them would run
// without a word while it finds nothing, or reads past the end.
//
// A build in progress on another station must not be taken for one that was
// left unfinished. The check is made under the header lock: a short index
// update holds it for a moment, so the lock is asked for again and again for
// half a second; a lock held all that while is a build at work, and then
// the load goes on as it always has (it finds the empty tree until the build
// has written its totals, and works on the new files from then on). The
// build opens its files, truncating them, a moment before it has the lock:
// so files found unfinished are looked at once more a second later, and
// refused only when they are still unfinished then, again under the lock.
enum class Soundness { sound, index_short, data_short };

constexpr int check_lock_requests = 10;
constexpr int check_lock_pause_hundredths = 5;
constexpr int recheck_pause_hundredths = 100;

Soundness files_as_found(FileHandle index_file, FileHandle data_file) {
    IndexBlock bytes;
    // Nothing that cannot be read is taken for evidence: the pass reports a
    // read that fails in its own words.
    if (read_at(index_file, 0, bytes, index_block_size) != index_block_size) {
        return Soundness::sound;
    }
    IndexHeader header;
    decode_header(bytes, header);
    const int64_t index_length = file_length(index_file);
    const int64_t data_length = file_length(data_file);
    if (index_length < 0 || data_length < 0) return Soundness::sound;
    if (header.root_offset == 0 && index_length > index_block_size) return Soundness::index_short;
    if (index_length < header.next_node_offset) return Soundness::index_short;
    if (data_length < header.next_data_offset) return Soundness::data_short;
    return Soundness::sound;
}

// The files as found under the header lock; sound when a build holds the
// lock all the while.
Soundness files_under_lock(FileHandle index_file, FileHandle data_file) {
    for (int request = 0; request < check_lock_requests; ++request) {
        if (request > 0) current_clock().sleep_hundredths(check_lock_pause_hundredths);
        const int answer = try_lock_at(index_file, 0, update_lock_length);
        if (answer == 1) continue;
        // Without locking on this file system the files are looked at as
        // they are.
        const Soundness found = files_as_found(index_file, data_file);
        if (answer == 0) unlock_at(index_file, 0, update_lock_length);
        return found;
    }
    return Soundness::sound;
}

Soundness check_build_finished(FileHandle index_file, FileHandle data_file) {
    if (files_under_lock(index_file, data_file) == Soundness::sound) return Soundness::sound;
    flush_screen();
    current_clock().sleep_hundredths(recheck_pause_hundredths);
    return files_under_lock(index_file, data_file);
}

// How long a read that failed waits for another station's build at most:
// a build of the deepest tree takes seconds on a local disk and minutes on
// a slow server.
constexpr int64_t longest_build_wait_ns = 30LL * 60 * 1'000'000'000;
constexpr int build_wait_pause_hundredths = 5;

// Whether the files show a build at work: cut shorter than a header (just
// truncated), or not what the header describes (see files_as_found).
bool files_cut_or_unfinished(FileHandle index_file, FileHandle data_file) {
    const int64_t index_length = file_length(index_file);
    if (index_length >= 0 && index_length < index_block_size) return true;
    return files_as_found(index_file, data_file) != Soundness::sound;
}

// Whether the header is another than the one this pass read last (at its
// last index update): its totals say a new tree.
bool header_changed(FileHandle index_file, const PassState& state) {
    if (!state.header_seen) return false;
    IndexBlock bytes;
    if (read_at(index_file, 0, bytes, index_block_size) != index_block_size) return false;
    IndexHeader now;
    decode_header(bytes, now);
    const IndexHeader& seen = state.seen_header;
    return now.root_offset != seen.root_offset || now.node_count != seen.node_count ||
           now.record_count != seen.record_count || now.next_node_offset != seen.next_node_offset ||
           now.next_data_offset != seen.next_data_offset;
}

// Whether the header lock is held elsewhere: 1 held, 0 free (and let go
// again), -1 no locking here.
int header_lock_held(FileHandle index_file) {
    const int answer = try_lock_at(index_file, 0, update_lock_length);
    if (answer == 0) unlock_at(index_file, 0, update_lock_length);
    return answer;
}

// A build holds the header lock from its first header to its last, and
// truncates the files a moment before it has the lock: a read that fails
// then is no damage of the data base but the build at work. The station
// waits while the lock is held elsewhere (ESC still ends the pass), then
// goes on with the new files; when the lock was free, it looks once more a
// second later, as at the start of the load: files a build has just cut
// are found unfinished, and the lock held then.
bool waited_out_a_build(FileHandle index_file, PassState& state, int32_t offset) {
    // Files that the header describes hold no trace of a build at work: a
    // damaged pointer is a failure as it always was, found without a lock
    // and shown as it always was, unless the header is no longer the one
    // the station last read, or the read that failed gives what it should
    // now (a build ended since, quicker than this look: the walk was of the
    // old tree, or of files being cut).
    if (!files_cut_or_unfinished(index_file, state.data_file)) {
        if (header_changed(index_file, state)) return true;
        if (offset == root_offset_position) {
            int32_t root = 0;
            return read_root_offset(index_file, root);
        }
        return read_node(index_file, offset, state) && key_count_valid(state.node);
    }
    // Files cut and the lock free: a build has just truncated them and does
    // not hold the lock yet. For up to a second the station looks for the
    // lock held, or the files sound again.
    int held = header_lock_held(index_file);
    if (held < 0) return false;
    flush_screen();
    for (int waited = 0; held == 0; waited += build_wait_pause_hundredths) {
        if (!files_cut_or_unfinished(index_file, state.data_file)) return true;
        if (waited >= recheck_pause_hundredths) return false;
        current_clock().sleep_hundredths(build_wait_pause_hundredths);
        held = header_lock_held(index_file);
        if (held < 0) return false;
    }
    const int64_t until = monotonic_ns() + longest_build_wait_ns;
    while (held == 1 && monotonic_ns() < until) {
        if (esc_pressed() != 0) {
            state.escape_seen = true;
            return true;
        }
        current_clock().sleep_hundredths(build_wait_pause_hundredths);
        held = header_lock_held(index_file);
    }
    return held == 0;
}

class DataBaseRun : public LoadRunner {
  public:
    DataBaseRun(FileHandle index_file, FileHandle data_file, LockWatch& watch,
                const SetupValues& setup, ActionOutcome& outcome)
        : index_file_(index_file),
          data_file_(data_file),
          watch_(watch),
          setup_(setup),
          outcome_(outcome) {}
    // The pass with the station's beacon up, then its precise record. The
    // beacon is down while the station waits for the operator's answer.
    void run(int32_t start_time) override {
        // --cache drop and direct: the pass begins with none of the data
        // base's pages in the cache. Its nodes and records lie at offsets
        // of their own, which O_DIRECT cannot take, so direct drops as well.
        const CacheMode cache = cache_mode() == CacheMode::keep ? CacheMode::keep : CacheMode::drop;
        if (cache == CacheMode::drop) {
            drop_cached_pages(index_file_);
            drop_cached_pages(data_file_);
        }
        const int64_t waited_before = lock_waiting_ns();
        watch_.begin();
        data_base_pass(index_file_, data_file_, &watch_, outcome_);
        watch_.end();
        const PassCounts& counts = last_pass_counts;
        LoadRun run;
        run.load = 3;
        run.run = ++runs_;
        run.count = static_cast<uint32_t>(counts.total);
        run.start_time = start_time;
        run.counts = {{"reads", static_cast<uint32_t>(counts.reads)},
                      {"updates", static_cast<uint32_t>(counts.updates)},
                      {"index_updates", static_cast<uint32_t>(counts.index_updates)},
                      {"lock_refusals", pass_figures.lock_refusals},
                      {"lock_wait_ns", lock_waiting_ns() - waited_before}};
        run.watches_locks = true;
        run.lock_warning = watch_.warning();
        run.file_name = setup_.index_file;
        run.cache = cache;
        append_load_record(outcome_, pass_recorder(), run, setup_);
    }
    void stop() override {
        close_file(index_file_);
        close_file(data_file_);
    }

  private:
    FileHandle index_file_;
    FileHandle data_file_;
    LockWatch& watch_;
    const SetupValues& setup_;
    ActionOutcome& outcome_;
    int runs_ = 0;
};

}  // namespace

int16_t data_base_pass(FileHandle index_file, FileHandle data_file) {
    ActionOutcome outcome;
    return data_base_pass(index_file, data_file, nullptr, outcome);
}

int16_t data_base_pass(FileHandle index_file, FileHandle data_file, LockWatch* watch,
                       ActionOutcome& outcome) {
    PassCounts counts;
    PassState state;
    state.outcome = &outcome;
    state.data_file = data_file;
    // The line of every iteration shows the counts as they stood before it.
    // It is the console's live line for the pass: an iteration only takes a
    // copy of the counts, and the line is put together when the screen is
    // looked at, or before anything else is written (a message at row 12).
    PassCounts shown;
    TotalsLine line(shown);
    RunRecorder& recorder = pass_recorder();
    pass_figures = PassFigures{};
    show_live_line(10, load_column, line);
    recorder.start();
    int16_t result = 0;
    while (!state.escape_seen && esc_pressed() == 0) {
        // Every pass counts from 0, so its line can be shorter than the one
        // an earlier pass left on the row ("... Index updatesates"): the row
        // is blanked once, before the pass draws its first line.
        if (counts.total == 0) clear_window(10, load_column, 10, 79);
        shown = counts;
        line.stale = true;
        count(counts.total);
        const bool go_on = next_random() % 4 != 3
                               ? record_access(index_file, data_file, counts, state)
                               : index_update(index_file, counts, state);
        recorder.step();
        // Between two iterations, and only when the watch has business: the
        // test costs a comparison with the recorder's last look at the clock
        // (at most about a millisecond old). What the watch takes is left
        // out of the run.
        if (watch != nullptr && recorder.clock_ns() >= watch->due_ns()) {
            watch->tend();
            recorder.skip();
        }
        if (!go_on) {
            result = 1;
            break;
        }
    }
    recorder.finish();
    last_pass_counts = counts;
    end_live_line();
    return result;
}

ActionOutcome data_base_load(const SetupValues& setup) {
    ActionOutcome outcome;
    const char* index_name = setup.index_file;
    const char* data_name = setup.data_file;
    clear_screen();
    show_at(2, load_column, title_line);
    show_at(4, load_column, "Load type : Data Base Load");
    // Row 22 is the lock watch's; the warning goes to the outcome alone.
    warn_of_late_results(outcome, setup, -1, 0);
    seed_random(load_seed);

    const unsigned open_flags = open_read_write | open_binary;
    const FileHandle index_file = open_file(index_name, open_flags, Sharing::deny_none);
    if (index_file < 0) {
        show_message(outcome, 14, load_column, "Cannot open index file: ", index_name);
        pause_at(16, load_column, "Press any key to see main menu.", "");
        outcome.result = 1;
        return outcome;
    }
    const FileHandle data_file = open_file(data_name, open_flags, Sharing::deny_none);
    if (data_file < 0) {
        show_message(outcome, 14, load_column, "Cannot open data file: ", data_name);
        pause_at(16, load_column, "Press any key to see main menu.", "");
        close_file(index_file);
        outcome.result = 2;
        return outcome;
    }
    const Soundness soundness = check_build_finished(index_file, data_file);
    if (soundness != Soundness::sound) {
        show_message(outcome, 14, load_column, "The data base build did not finish: ",
                     soundness == Soundness::data_short ? data_name : index_name);
        pause_at(16, load_column, "Press any key to see main menu.", "");
        close_file(index_file);
        close_file(data_file);
        outcome.result = 3;
        return outcome;
    }
    // Whether locks keep the stations apart here: said at once on a client
    // known to keep them to itself, watched through the beacons while the
    // passes run.
    LockWatch watch(index_name, data_name, outcome);
    show_at(7, load_column, "Accessing Network Data Base.");
    show_at(14, load_column, "Press the ESC key to terminate load.");

    DataBaseRun run(index_file, data_file, watch, setup, outcome);
    load_run_frame(load_column, run);
    return outcome;
}
