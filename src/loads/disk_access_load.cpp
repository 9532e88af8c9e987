#include "loads/disk_access_load.h"

#include "console/console.h"
#include "loads/cache_use.h"
#include "loads/count_line.h"
#include "loads/load_run_frame.h"
#include "loads/work_file.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "results/action_records.h"
#include "results/late_results.h"
#include "results/run_recorder.h"

int32_t disk_blocks(int32_t size) {
    if (size <= 0) return 0;
    // In 64 bits: a size near the 32-bit limit must not overflow on the way.
    return static_cast<int32_t>((int64_t{size} + disk_block_size - 1) / disk_block_size);
}

int32_t disk_record_count(int32_t blocks) {
    const int64_t bytes = int64_t{blocks} * disk_block_size;
    return static_cast<int32_t>((bytes - disk_block_size - disk_record_size) / disk_record_size);
}

// The bound is the last offset at which a whole record fits in the written
// file, blocks x 10240 - 1025. The record count already keeps every draw at
// or below it, so with at least one block no draw is ever skipped and every
// read lies wholly inside the file. With no block written there is no such
// offset; the bound is then the offset of the last of the ten records that a
// file of no block draws (9 x 1025), so the load still makes its reads and
// shows each one failing as a read error, rather than running on without a
// sign on the screen.
int32_t disk_offset_bound(int32_t blocks) {
    if (blocks <= 0) return 9 * disk_record_size;
    return static_cast<int32_t>(int64_t{blocks} * disk_block_size - disk_record_size);
}

void set_disk_size(DiskAccessState& state, int32_t size) {
    state.blocks = disk_blocks(size);
    state.record_count = disk_record_count(state.blocks);
    state.offset_bound = disk_offset_bound(state.blocks);
}

int32_t draw_record(int32_t record_count) {
    // One draw gives 0 to 32767. The remainder keeps the sign of the draw,
    // so a negative count of n draws from 0 to |n| - 1 as well.
    int32_t r = next_random();
    if (record_count > 32768) {
        // The largest work file (2047 Mbytes) has about two million records;
        // two draws give 30 bits, enough to reach every one of them.
        r = r * 32768 + next_random();
    }
    return r % record_count;
}

namespace {

constexpr int16_t progress_column = 34;  // behind "Creating work file." at column 15
constexpr int progress_interval = 25;    // hundredths of a second between updates

int hundredths_of_day() {
    const TimeOfDay t = current_clock().time_of_day();
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

// The percentage of the work file written, shown behind the creation line.
// The clock is read only when the whole percentage has moved (at most a
// hundred times), and the screen is written at most four times a second.
class CreationProgress {
  public:
    explicit CreationProgress(int32_t blocks) : blocks_(blocks) {
        show(0);
        last_time_ = hundredths_of_day();
    }

    void written(int32_t done) {
        const int percent = static_cast<int>(int64_t{done} * 100 / blocks_);
        if (percent == tried_percent_) return;
        tried_percent_ = percent;
        const int now = hundredths_of_day();
        // A reading below the last one has passed midnight.
        if (now - last_time_ < progress_interval && now >= last_time_) return;
        last_time_ = now;
        show(percent);
    }

    // The creation line stays as it is, without a figure, once the writing ends.
    void finish() { clear_window(8, progress_column, 8, 79); }

  private:
    void show(int percent) {
        set_cursor(8, progress_column);
        print_formatted(" %3d%%", percent);
        tried_percent_ = percent;
        // Nothing reads the keyboard while the file is written, so nothing
        // else would bring the figure onto the terminal.
        flush_screen();
    }

    int32_t blocks_;
    int tried_percent_ = -1;
    int last_time_ = 0;
};

}  // namespace

int16_t write_work_file(DiskAccessState& state) {
    for (int32_t i = 0; i < disk_block_size; ++i) state.buffer[i] = static_cast<unsigned char>(i);
    if (state.blocks <= 0) return 0;
    CreationProgress progress(state.blocks);
    int16_t result = 0;
    for (int32_t block = 1; block <= state.blocks && result == 0; ++block) {
        if (write_bytes(state.handle, state.buffer.data(), disk_block_size) != disk_block_size) {
            result = 1;
        } else {
            progress.written(block);
        }
    }
    // The figure goes whether or not the file was written whole: the error
    // screen shows the creation line as it is.
    progress.finish();
    return result;
}

void start_disk_run(int32_t start_time) {
    seed_random(static_cast<uint16_t>(start_time));
}

namespace {

// The step's draw and counts; false when the draw was skipped.
inline bool draw_step(DiskAccessState& state) {
    const int32_t offset = draw_record(state.record_count) * disk_record_size;
    if (offset > state.offset_bound) return false;
    state.offset = offset;
    ++state.records_read;
    state.shown_read_errors = state.read_errors;
    return true;
}

}  // namespace

bool disk_access_step(DiskAccessState& state) {
    if (!draw_step(state)) return false;
    seek_to(state.handle, state.offset);
    if (read_bytes(state.handle, state.buffer.data(), disk_record_size) != disk_record_size) {
        ++state.read_errors;
    }
    return true;
}

bool direct_disk_access_step(DiskAccessState& state) {
    if (!draw_step(state)) return false;
    read_direct_span(state, state.offset);
    return true;
}

void read_direct_span(DiskAccessState& state, int32_t offset) {
    const int32_t unit = state.direct_unit;
    const int32_t start = offset - offset % unit;
    const int32_t wanted = offset + disk_record_size - start;
    const int32_t length = (wanted + unit - 1) / unit * unit;
    seek_to(state.handle, start);
    if (read_bytes(state.handle, state.buffer.data(), static_cast<uint16_t>(length)) < wanted) {
        ++state.read_errors;
    }
}

size_t disk_count_text(const DiskAccessState& state, char* text, size_t room) {
    CountLine line;
    line.number(state.records_read).text(" records");
    if (state.shown_read_errors != 0) {
        line.text("   ").number(state.shown_read_errors).text(" read errors");
    }
    return line.copy_to(text, room);
}

namespace {

constexpr int16_t count_row = 10;
constexpr int16_t count_column = 15;

class DiskCountLine final : public LiveLine {
  public:
    explicit DiskCountLine(const DiskAccessState& state) : state_(state) {}
    size_t render(char* text, size_t room) const override {
        return disk_count_text(state_, text, room);
    }

  private:
    const DiskAccessState& state_;
};

}  // namespace

void show_disk_count(const DiskAccessState& state) {
    char text[CountLine::room];
    disk_count_text(state, text, sizeof text);
    show_at(count_row, count_column, text);
}

namespace {

// One for the program: its histogram and intervals are too large for the
// stack of every start of the load.
RunRecorder& disk_run_recorder() {
    static RunRecorder recorder;
    return recorder;
}

}  // namespace

namespace {

template <bool (*step)(DiskAccessState&)>
void steps_until_esc(DiskAccessState& state, LiveLine& line, RunRecorder& recorder) {
    while (!esc_pressed()) {
        if (step(state)) {
            line.stale = true;
            recorder.step();
        }
    }
}

}  // namespace

void run_disk_steps(DiskAccessState& state) {
    // The step is one seek and one read from the page cache, about a
    // microsecond: putting its line together and writing it took 8 % of
    // that (90 ns of 1.07 µs), so the steps only count, and the line is drawn
    // when it is seen.
    DiskCountLine line(state);
    RunRecorder& recorder = disk_run_recorder();
    show_live_line(count_row, count_column, line);
    recorder.start();
    // Each kind of step has a loop of its own: the choice costs the steps
    // of --cache keep nothing.
    if (state.direct_unit > 0)
        steps_until_esc<direct_disk_access_step>(state, line, recorder);
    else
        steps_until_esc<disk_access_step>(state, line, recorder);
    recorder.finish();
    end_live_line();
}

namespace {

class DiskAccessRunner : public LoadRunner {
  public:
    DiskAccessRunner(DiskAccessState& state, const char* name, const SetupValues& setup,
                     ActionOutcome& outcome)
        : state_(state), name_(name), setup_(setup), outcome_(outcome) {}

    // The run's steps, then its precise record: the counts of this run
    // alone, where the screen's go on across runs.
    void run(int32_t start_time) override {
        // Before the first step: the run's reads find none of the file's
        // pages that the writing or the run before left in the cache.
        if (cache_mode() == CacheMode::drop) drop_cached_pages(state_.handle);
        start_disk_run(start_time);
        const int64_t records_before = state_.records_read;
        const int64_t errors_before = state_.read_errors;
        run_disk_steps(state_);
        LoadRun run;
        run.load = 2;
        run.run = ++runs_;
        run.count = state_.records_read - records_before;
        run.start_time = start_time;
        const int64_t read_errors = state_.read_errors - errors_before;
        run.counts = {{"read_errors", read_errors}};
        // A record of 1025 bytes a step, where the read did not fail.
        run.bytes = (run.count - read_errors) * disk_record_size;
        run.file_size = int64_t{state_.blocks} * disk_block_size;
        run.file_name = name_;
        run.cache = cache_mode();
        append_load_record(outcome_, disk_run_recorder(), run, setup_);
    }

    void stop() override {
        close_file(state_.handle);
        state_.handle = -1;
        delete_work_file(name_, 15, outcome_);
    }

  private:
    DiskAccessState& state_;
    const char* name_;
    const SetupValues& setup_;
    ActionOutcome& outcome_;
    int runs_ = 0;
};

}  // namespace

ActionOutcome disk_access_load(const SetupValues& setup) {
    ActionOutcome outcome;
    clear_screen();
    show_at(2, 10, title_line);
    DiskAccessState state;
    set_disk_size(state, setup.disk_file_size);
    if (load_refuses_direct_transfers(outcome, setup.work_file_template, state.direct_unit))
        return outcome;
    char name[temp_name_room];
    state.handle = open_work_file(setup.work_file_template, name, outcome);
    if (state.handle < 0) {
        outcome.result = 1;
        return outcome;
    }
    show_at(8, 15, "Creating work file.");
    if (write_work_file(state) != 0) {
        abandon_work_file(outcome, state.handle, name, "Error occurred.", "");
        return outcome;
    }
    // --cache direct: the file written and committed the usual way, then
    // read past the cache.
    if (state.direct_unit > 0 &&
        (!drop_cached_pages(state.handle) || !set_direct_transfers(state.handle, true))) {
        abandon_work_file(outcome, state.handle, name, "Cannot use --cache direct: ", name);
        return outcome;
    }
    show_at(5, 15, "Load type : Hard Disk Access Load");
    show_pair_at(7, 15, "Using file: ", name);
    show_at(14, 15, "Press the ESC key to suspend load.");
    warn_of_late_results(outcome, setup, 22, 15);
    state.records_read = 0;
    state.read_errors = 0;
    DiskAccessRunner runner(state, name, setup, outcome);
    load_run_frame(15, runner);
    return outcome;
}
