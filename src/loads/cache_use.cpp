/*
 * Settles whether O_DIRECT can serve a run before it starts. Each check hands back its reason as
 * text, empty for consent, and the transfer unit through a reference. The timed check builds on
 * the one for loads, and a load's refusal ends in the shared refusal screen.
 */
#include "loads/cache_use.h"

#include <string>

#include "console/console.h"
#include "platform/path_parts.h"

namespace {

std::string not_a_multiple(const char* what, int64_t size, int32_t unit) {
    return std::string(what) + " " + std::to_string(size) + " is not a multiple of " +
           std::to_string(unit) + " bytes";
}

}  // namespace

std::string direct_refusal_for_loads(const char* work_file_template, int32_t& unit) {
    std::string problem;
    unit = direct_transfer_unit(directory_of(work_file_template).c_str(), problem);
    return unit > 0 ? "" : problem;
}

std::string direct_refusal_for_timed(const SetupValues& setup, int32_t& unit) {
    const std::string problem = direct_refusal_for_loads(setup.work_file_template, unit);
    // The unit must be above 0 before the remainders below divide by it.
    if (!problem.empty()) return problem;
    // With a unit of 512, a size of 1000000 leaves 64 and is refused.
    if (setup.timed_file_size % unit != 0)
        return not_a_multiple("the file size", setup.timed_file_size, unit);
    for (int i = 0; i < record_size_count(setup); ++i)
        if (setup.record_sizes[i] % unit != 0)
            return not_a_multiple("the record size", setup.record_sizes[i], unit);
    return "";
}

bool load_refuses_direct_transfers(ActionOutcome& outcome, const char* work_file_template,
                                   int32_t& unit) {
    // The unit stays untouched here, so the disk load's initial 0 keeps selecting its ordinary
    // reads.
    if (cache_mode() != CacheMode::direct) return false;
    const std::string refusal = direct_refusal_for_loads(work_file_template, unit);
    if (refusal.empty()) return false;
    refuse_direct_transfers(outcome, refusal);
    return true;
}

void refuse_direct_transfers(ActionOutcome& outcome, const std::string& reason) {
    constexpr const char* words = "Cannot use --cache direct:";
    show_at(10, 10, words);
    // Seventy characters from column 10 end at column 79; the outcome's message keeps the whole
    // reason.
    const std::string shown = reason.substr(0, 70);
    show_at(11, 10, shown.c_str());
    outcome.add_message(std::string(words) + " " + reason);
    pause_at(13, 10, "Press any key to return to main menu.", "");
    outcome.result = 1;
}
