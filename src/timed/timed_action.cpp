#include "timed/timed_action.h"

#include "console/console.h"
#include "console/console_io.h"
#include "loads/cache_use.h"
#include "platform/random.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "results/late_results.h"
#include "results/precise_results.h"
#include "setup/sizes.h"
#include "timed/result_files.h"
#include "timed/timed_operations.h"
#include "timed/timed_runner.h"

namespace {

// New random contents for every run, drawn before any timing starts.
void fill_test_buffer() {
    for (uint8_t& byte : test_buffer) byte = static_cast<uint8_t>(next_random() & 0xFF);
}

void show_prompt_screen() {
    show_at(6, 10, "Please enter the type of network load being imposed");
    show_at(7, 10, "on the network at this time and then press ENTER.");
    show_at(9, 10, "Pressing ENTER starts the Timed Test.");
    show_at(11, 10, "Type of network load: ");
}

}  // namespace

ActionOutcome timed_test(const SetupValues& setup) {
    ActionOutcome outcome;
    const int32_t file_size = setup.timed_file_size;
    clear_screen();
    show_at(2, 10, title_line);
    show_at(4, 10, timed_test_subtitle);
    if (cache_mode() == CacheMode::direct) {
        int32_t unit = 0;
        const std::string refusal = direct_refusal_for_timed(setup, unit);
        if (!refusal.empty()) {
            refuse_direct_transfers(outcome, refusal);
            return outcome;
        }
    }

    // One name for the run, as the rule gives it (a template longer than the
    // name's room is cut; the name is used as the rule leaves it, whether or
    // not it found its six X); a series whose name another station takes
    // moves on to the next letter.
    char work_file_name[work_file_name_room];
    copy_text(work_file_name, sizeof work_file_name, setup.work_file_template);
    const size_t letter_at = apply_temp_name_rule(work_file_name);

    fill_test_buffer();

    TimedTestRow rows[timed_row_room];
    const int count = record_size_count(setup);
    for (int i = 0; i < count; ++i) reset_row(rows[i], setup.record_sizes[i]);

    show_prompt_screen();
    const std::string late_results = warn_of_late_results(outcome, setup, 22, 10);
    // The keyboard ending before anything was typed counts as an empty line.
    char load_type[load_type_room] = "";
    if (!input_line(load_type, load_type_room - 1)) load_type[0] = '\0';

    const SeriesScreen screen{load_type, setup.lan_name, outcome};
    for (int i = 0; i < count; ++i) {
        if (run_series(rows[i], file_size, work_file_name, letter_at, screen) != 0) {
            // The reports get nothing of a terminated run; the precise file
            // keeps what was timed, marked as terminated.
            const TimedResults timed{rows, i + 1, file_size, load_type, 0.0, true};
            save_precise_results(timed, setup, outcome);
            outcome.add_message("Error occurred.");
            pause_at(20, 10, "Error occurred.  ", "Press any key to return to main menu.");
            outcome.result = 1;
            return outcome;
        }
    }

    clear_screen();
    show_at(2, 10, title_line);
    show_at(6, 10, timed_test_subtitle);
    show_at(8, 10, "Saving results");
    // Beside "Timed test complete.": the reports may not be where it says.
    if (!late_results.empty()) show_at(22, 10, late_results.c_str());

    double total_test_time = 0.0;
    for (int i = 0; i < count; ++i) total_test_time = rows[i].total + total_test_time;

    const TimedResults timed{rows, count, file_size, load_type, total_test_time, false};
    // Both reports are tried whatever became of the first.
    const int16_t text_failed = save_text_results(timed, setup, outcome);
    const int16_t csv_failed = save_csv_results(timed, setup, outcome);
    // The precise record shows on the saving screen only when it is lost.
    const int16_t precise_failed = save_precise_results(timed, setup, outcome);
    if (precise_failed != 0) {
        show_message(outcome, 13, 10,
                     "Cannot write: ", precise_file_name(setup.csv_result_file).c_str());
    }
    // The bell calls the operator back to the station at the end of the run,
    // a run whose report was lost included.
    if (setup.beep) ring_bell();

    if (text_failed != 0 || csv_failed != 0 || precise_failed != 0) {
        // The report's row names the file; the results are not complete
        // where the operator will look for them.
        outcome.add_message("Error occurred.");
        pause_at(15, 10, "Error occurred.  ", "Press any key to return to main menu.");
        outcome.result = 1;
        return outcome;
    }
    pause_at(15, 10, "Timed test complete.  ", "Press any key to return to main menu.");
    return outcome;
}
