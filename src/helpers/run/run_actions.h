// The program's actions as vexbench-run drives them: the very functions that
// the main menu calls, with the arguments it takes from the setup table, on
// the runner's console in place of the terminal.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helpers/run/run_console.h"

struct ActionOutcome {
    // The action ran to its end: no pause at an error, no failed result.
    bool completed = false;
    // When it did not: the rows of its screen that tell why (Latin-1).
    std::vector<std::string> messages;
    // The precise record the action appended (null when it made none).
    nlohmann::json record;
    // The TIMED Test's text report as it was appended, line by line (Latin-1).
    std::vector<std::string> report;
};

// Load 1, 2 or 3 until the watcher says stop; then ESC and N, as an
// operator ends it: the work file is deleted and the run's record appended.
ActionOutcome run_load(int load, RunWatcher& watcher, RunProgress& progress);
// The data base build of the given depth (setup item 5's when 0).
ActionOutcome run_build(int16_t levels, RunWatcher& watcher, RunProgress& progress);
// The TIMED Test, with the load type typed at its prompt.
ActionOutcome run_timed(const std::string& load_type, RunWatcher& watcher, RunProgress& progress);

// What a load counts in its line: bytes, records, iterations.
const char* load_name(int load);

// The report that begins with the title line and names the load type, the
// last of them, among the text that a text result file gained (CR LF or LF
// line ends); its lines without line ends and without the blank lines that
// close it. Empty when there is none.
std::vector<std::string> appended_report(const std::string& text, const std::string& load_type);
