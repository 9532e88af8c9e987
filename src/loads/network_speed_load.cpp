#include "loads/network_speed_load.h"

#include "console/console.h"
#include "loads/count_line.h"
#include "loads/load_run_frame.h"
#include "loads/work_file.h"
#include "results/precise_results.h"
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
    seek_to(state.handle, 0);
    if (read_bytes(state.handle, &state.byte, 1) != 1) ++state.read_errors;
    return due;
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
    NetworkSpeedRunner(NetworkSpeedState& state, const char* name) : state_(state), name_(name) {}

    // The run's steps, then its precise record: the counts of this run
    // alone, where the screen's go on across runs.
    void run(int32_t start_time) override {
        const NetworkSpeedState before = state_;
        run_network_steps(state_);
        const RunRecorder& recorder = network_run_recorder();
        nlohmann::json record =
            recorder.record(1, ++runs_, state_.step_count - before.step_count, start_time);
        record["load"]["read_errors"] = state_.read_errors - before.read_errors;
        record["load"]["write_errors"] = state_.write_errors - before.write_errors;
        append_precise_record(record);
    }

    void stop() override {
        close_file(state_.handle);
        state_.handle = -1;
        delete_work_file(name_, 15);
    }

  private:
    NetworkSpeedState& state_;
    const char* name_;
    int runs_ = 0;
};

}  // namespace

int16_t network_speed_load() {
    clear_screen();
    show_at(2, 10, title_line);
    char name[temp_name_room];
    NetworkSpeedState state;
    state.handle = open_work_file(name);
    if (state.handle < 0) return 1;
    show_at(5, 15, "Load type : Network Speed Load");
    show_pair_at(7, 15, "Using file: ", name);
    show_at(14, 15, "Press the ESC key to suspend load.");
    NetworkSpeedRunner runner(state, name);
    load_run_frame(15, runner);
    return 0;
}
