// What vexbench-run and a fleet's test station print of an action's
// outcome: the one-line summaries of a load run and a build from their
// records, and on standard error what went wrong (the action's messages,
// and every result that did not reach its file).
#pragma once

#include <cstdio>
#include <string>

#include "console/action_outcome.h"

// "steps in s, steps/s, step latency p50, p99" of a load's record (a JSON
// line), and its error counts when it has any; "" for no load record.
std::string load_run_summary(const std::string& record);
// "levels, nodes, records, bytes in s, MB/s" of a build's record.
std::string build_summary(const std::string& record);
// The last record of the outcome, "" when it made none.
const std::string& last_record(const ActionOutcome& outcome);

// Each message of the action, and each result file it could not write, one
// line each beginning with `prefix` (e.g. "vexbench-run: "). True when
// anything was said.
bool print_problems(const ActionOutcome& outcome, const std::string& prefix, std::FILE* stream);
// The line that names a result file the action could not write.
std::string unwritten_text(const WrittenFile& file);

// Nanoseconds as a person reads them: "730 ns", "12.5 us", "3.1 ms".
std::string duration_text(double ns);
