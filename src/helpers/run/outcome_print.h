// What vexbench-run and a fleet's test station print of an action's
// outcome: the one-line summaries of a load run and a build from their
// records, and on standard error what went wrong (the action's messages,
// and every result that did not reach its file).
#pragma once

#include <cstdio>
#include <string>

#include "console/action_outcome.h"

// "steps in s, steps/s, step latency p50, p99" of a load's record (a JSON
// line), and its error counts beside the steps when it has any ("245071
// steps (245071 failed: 245071 read, 245071 write errors)"); "" for no load
// record.
std::string load_run_summary(const std::string& record);
// The errors of a load's record, as the summary gives them ("" for none).
std::string load_errors_text(const std::string& record);
// Whether a load's record holds steps of which every one failed (one of its
// transfers failed at every step): its rate is no figure of the server.
bool every_step_failed(const std::string& record);
// The figures of a TIMED record, one row per record size and test: the
// whole seconds as the reports show them beside the precise seconds, MB/s
// and the p99 latency of a transfer, each line begun with `indent`; a line
// that says so when the record holds no test.
std::string timed_figures_table(const std::string& record, const std::string& indent);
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
