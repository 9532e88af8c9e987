#include "loads/load_run_frame.h"

#include "console/console.h"
#include "console/console_io.h"
#include "platform/clock.h"

namespace {

enum class Answer { go_on, stop };

// Reads keys until the operator answers the question. Only Y and N (in
// either case) answer it; everything else is read and dropped without a
// sign. A function or cursor key arrives as 0 and a scan code: the scan
// code is dropped with it, so that a key whose code happens to be the
// letter N or Y (Shift-F6 is 0, 'Y') cannot answer for the operator.
Answer read_answer() {
    const int given = console_device().answer(OperatorQuestion::continue_load);
    if (given != ask_the_keyboard)
        return given == 'Y' || given == 'y' ? Answer::go_on : Answer::stop;
    for (;;) {
        int code = get_key();
        // A keyboard with no more input can never answer; ending the load
        // cleans up its files instead of asking forever.
        if (code == key::end_of_input) return Answer::stop;
        if (code == key::extended) {
            if (get_key() == key::end_of_input) return Answer::stop;
            continue;
        }
        if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
        if (code == 'N') return Answer::stop;
        if (code == 'Y') return Answer::go_on;
    }
}

}  // namespace

void load_run_frame(int16_t column, LoadRunner& load) {
    for (;;) {
        const int32_t start_time = calendar_time();
        show_pair_at(16, column, "Load starts at: ", clock_text(start_time));
        load.run(start_time);
        const int32_t end_time = calendar_time();
        show_pair_at(17, column, "       ends at: ", clock_text(end_time));
        show_at(18, column, "         after: ");
        print_formatted("%5.2f seconds.", elapsed_seconds(end_time, start_time));
        show_at(20, column, "Continue load? [Y/N] ");
        if (read_answer() == Answer::stop) {
            load.stop();
            return;
        }
        // The load lines above stay; only the frame's own rows are blanked
        // until the next run stamps its start.
        clear_window(16, 0, 20, 79);
    }
}
