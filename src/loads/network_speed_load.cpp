#include "loads/network_speed_load.h"

#include "console/console.h"
#include "loads/cache_use.h"
#include "loads/count_line.h"
#include "loads/load_run_frame.h"
#include "loads/work_file.h"
#include "results/action_records.h"
#include "results/late_results.h"
#include "results/run_recorder.h"

bool network_speed_step(NetworkSpeedState& state) {
    ++state.step_count;
    const bool due = state.step_count % 10 == 0;
    if (due) {
        state.shown_step_count = state.step_count;
        state.shown_read_errors = state.read_errors;
        state.shown_write_errors = state.write_errors;
    }
    seek_to(state.handle, 0);
    if (write_bytes(state.handle, &state.byte, 1) != 1) ++state.write_errors;
    // Closing a second handle commits the file: the byte goes to the file's
    // storage (on a server: is sent there) before it is read back, while the
    // first handle stays open where it was.
    const FileHandle duplicate = duplicate_handle(state.handle);
    if (duplicate >= 0) close_file(duplicate);
    if (state.direct_reader >= 0) [[unlikely]] {
        read_back_direct(state);
        return due;
    }
    seek_to(state.handle, 0);
    if (read_bytes(state.handle, &state.byte, 1) != 1) ++state.read_errors;
    return due;
}

void read_back_direct(NetworkSpeedState& state) {
    alignas(direct_buffer_alignment) static unsigned char page[direct_buffer_alignment];
    seek_to(state.direct_reader, 0);
    if (read_bytes(state.direct_reader, page, static_cast<uint16_t>(state.direct_unit)) != 1) {
        ++state.read_errors;
        return;
    }
    state.byte = page[0];
}

size_t network_count_text(const NetworkSpeedState& state, char* text, size_t room) {
    CountLine line;
    line.number(state.shown_step_count).text(" bytes");
    if (state.shown_read_errors != 0 || state.shown_write_errors != 0) {
        line.text("  Errors: ").number(state.shown_read_errors).text(" read  ");
        line.number(state.shown_write_errors).text(" write");
    }
    return line.copy_to(text, room);
}

void show_network_count(const NetworkSpeedState& state) {
    char text[CountLine::room];
    network_count_text(state, text, sizeof text);
    show_at(10, 15, text);
}

namespace {

class NetworkCountLine final : public LiveLine {
  public:
    explicit NetworkCountLine(const NetworkSpeedState& state) : state_(state) {}
    size_t render(char* text, size_t room) const override {
        return network_count_text(state_, text, room);
    }

  private:
    const NetworkSpeedState& state_;
};

}  // namespace

namespace {

// One for the program: its histogram and intervals are too large for the
// stack of every start of the load.
RunRecorder& network_run_recorder() {
    static RunRecorder recorder;
    return recorder;
}

}  // namespace

void run_network_steps(NetworkSpeedState& state) {
    NetworkCountLine line(state);
    RunRecorder& recorder = network_run_recorder();
    show_live_line(10, 15, line);
    // The run's start stamp stands on the screen as the first step begins,
    // not a refresh later: whoever times the load by the screen sees the
    // steps' time.
    flush_screen();
    recorder.start();
    while (!esc_pressed()) {
        if (network_speed_step(state)) line.stale = true;
        recorder.step();
    }
    recorder.finish();
    end_live_line();
}

namespace {

class NetworkSpeedRunner : public LoadRunner {
  public:
    NetworkSpeedRunner(NetworkSpeedState& state, const char* name, const SetupValues& setup,
                       ActionOutcome& outcome)
        : state_(state), name_(name), setup_(setup), outcome_(outcome) {}

    // The run's steps, then its precise record: the counts of this run
    // alone, where the screen's go on across runs.
    void run(int32_t start_time) override {
        // Before the first step: the byte read back is not one the cache
        // kept from the run before.
        if (cache_mode() == CacheMode::drop) drop_cached_pages(state_.handle);
        const NetworkSpeedState before = state_;
        run_network_steps(state_);
        LoadRun run;
        run.load = 1;
        run.run = ++runs_;
        run.count = state_.step_count - before.step_count;
        run.start_time = start_time;
        const int64_t read_errors = state_.read_errors - before.read_errors;
        const int64_t write_errors = state_.write_errors - before.write_errors;
        run.counts = {{"read_errors", read_errors}, {"write_errors", write_errors}};
        // A byte written and read back a step, where the call did not fail.
        run.bytes = 2 * run.count - read_errors - write_errors;
        run.file_size = 1;
        run.file_name = name_;
        run.cache = cache_mode();
        append_load_record(outcome_, network_run_recorder(), run, setup_);
    }

    void stop() override {
        if (state_.direct_reader >= 0) close_file(state_.direct_reader);
        state_.direct_reader = -1;
        close_file(state_.handle);
        state_.handle = -1;
        delete_work_file(name_, 15, outcome_);
    }

  private:
    NetworkSpeedState& state_;
    const char* name_;
    const SetupValues& setup_;
    ActionOutcome& outcome_;
    int runs_ = 0;
};

}  // namespace

ActionOutcome network_speed_load(const SetupValues& setup) {
    ActionOutcome outcome;
    clear_screen();
    show_at(2, 10, title_line);
    char name[temp_name_room];
    NetworkSpeedState state;
    if (load_refuses_direct_transfers(outcome, setup.work_file_template, state.direct_unit))
        return outcome;
    state.handle = open_work_file(setup.work_file_template, name, outcome);
    if (state.handle < 0) {
        outcome.result = 1;
        return outcome;
    }
    if (state.direct_unit > 0) {
        state.direct_reader = open_direct_reader(state.handle);
        if (state.direct_reader < 0) {
            abandon_work_file(outcome, state.handle, name, "Cannot use --cache direct: ", name);
            return outcome;
        }
    }
    show_at(5, 15, "Load type : Network Speed Load");
    show_pair_at(7, 15, "Using file: ", name);
    show_at(14, 15, "Press the ESC key to suspend load.");
    warn_of_late_results(outcome, setup, 22, 15);
    NetworkSpeedRunner runner(state, name, setup, outcome);
    load_run_frame(15, runner);
    return outcome;
}
