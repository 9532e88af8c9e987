/*
 * Checks the directory of the CSV result file, then that of the text one, and gives the first
 * warning found, on the screen or, for a negative row, through keep_warning.
 */
#include "results/late_results.h"

#include <string>

#include "console/console.h"
#include "platform/mounts.h"
#include "platform/path_parts.h"

std::string warn_of_late_results(ActionOutcome& outcome, const SetupValues& setup, int16_t row,
                                 int16_t column) {
    char warning[cache_warning_limit + 1];
    for (const char* file : {setup.csv_result_file, setup.text_result_file}) {
        if (!late_results_warning_for_path(directory_of(file).c_str(), warning, sizeof warning))
            continue;
        if (row >= 0)
            show_warning(outcome, row, column, warning);
        else
            keep_warning(outcome, warning);
        // Stopping here keeps two files in one directory from giving the same warning twice.
        return warning;
    }
    return "";
}
