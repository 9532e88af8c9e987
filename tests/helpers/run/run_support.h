// What the tests of vexbench-run share: the program run as a user runs it,
// with its output caught, and the precise records it leaves.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helpers/run/run_actions.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

struct ProgramRun {
    int status = -1;  // the exit status; 128 + N when signal N ended it
    std::string out, err;
};

// The words run through the shell, with standard output and standard error
// caught in files of the current directory (which the caller's checks of
// the directory's files leave out: run-out.txt, run-err.txt). A program
// that hangs is stopped after the seconds and gives status 124.
inline ProgramRun run_shell(const std::string& words, int seconds = 120) {
    const std::string command = "timeout -k 10 " + std::to_string(seconds) + " " + words +
                                " >run-out.txt 2>run-err.txt </dev/null";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file("run-out.txt");
    run.err = read_file("run-err.txt");
    unlink("run-out.txt");
    unlink("run-err.txt");
    return run;
}

inline ProgramRun run_program(const std::string& arguments, int seconds = 120) {
    return run_shell(std::string(VEXBENCH_RUN_BINARY) + " " + arguments, seconds);
}

// The records of a JSON Lines file, each line parsed; a line that does not
// parse is a null, so that a damaged line shows in the checks.
inline std::vector<nlohmann::json> records_in(const std::string& name) {
    std::vector<nlohmann::json> records;
    std::ifstream file(name);
    std::string line;
    while (std::getline(file, line)) records.push_back(nlohmann::json::parse(line, nullptr, false));
    return records;
}

inline std::vector<nlohmann::json> records_of_type(const std::vector<nlohmann::json>& records,
                                                   const std::string& type) {
    std::vector<nlohmann::json> chosen;
    for (const nlohmann::json& record : records)
        if (record.is_object() && record.value("type", "") == type) chosen.push_back(record);
    return chosen;
}

// Work files of the loads and the TIMED Test left in the directory.
inline std::vector<std::string> work_files_in(const std::string& directory = ".") {
    std::vector<std::string> left;
    for (const std::string& name : directory_entries(directory))
        if (name.rfind("TMP", 0) == 0) left.push_back(name);
    return left;
}

// The actions as vexbench-run runs them, on the setup in effect.
inline ActionOutcome run_load(int load, RunWatcher& watcher, RunProgress& progress) {
    const std::string command = "load " + std::to_string(load);
    return run_command(command.c_str(), setup_values(), watcher, progress);
}
inline ActionOutcome run_build(int16_t levels, RunWatcher& watcher, RunProgress& progress) {
    SetupValues setup = setup_values();
    setup.data_base_depth = levels;
    return run_command("build", setup, watcher, progress);
}
inline ActionOutcome run_timed(const std::string& load_type, RunWatcher& watcher,
                               RunProgress& progress) {
    return run_command("timed", setup_values(), watcher, progress, load_type);
}

// The last precise record an outcome holds, parsed; null when it has none.
inline nlohmann::json record_of(const ActionOutcome& outcome) {
    if (outcome.records.empty()) return nullptr;
    return nlohmann::json::parse(outcome.records.back(), nullptr, false);
}
