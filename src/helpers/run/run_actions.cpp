#include "helpers/run/run_actions.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "console/console.h"
#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "timed/timed_action.h"

namespace {

// The action on the runner's console, and what became of it.
class ConsoleInstalled {
  public:
    explicit ConsoleInstalled(RunConsole& console) { set_console_device(&console); }
    ~ConsoleInstalled() { set_console_device(nullptr); }
    ConsoleInstalled(const ConsoleInstalled&) = delete;
    ConsoleInstalled& operator=(const ConsoleInstalled&) = delete;
};

std::string id_of(const nlohmann::json& record) {
    return record.is_object() && record.contains("id") && record["id"].is_string()
               ? record["id"].get<std::string>()
               : std::string();
}

// The record of the given type that the action appended: the last one
// handed to the precise results, when it is not the one from before.
nlohmann::json record_since(const std::string& id_before, const char* type) {
    const nlohmann::json& record = last_precise_record();
    const std::string id = id_of(record);
    if (id.empty() || id == id_before || !record.contains("type") || record["type"] != type)
        return nullptr;
    return record;
}

void finish(ActionOutcome& outcome, const RunConsole& console, int16_t result) {
    outcome.completed = result == 0 && !console.failed();
    if (console.failed()) {
        outcome.messages = console.failure_rows();
    } else if (result != 0) {
        outcome.messages = console.failure_rows_now();
    }
}

long file_length(const char* name) {
    struct stat status;
    return name[0] != '\0' && stat(name, &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

std::string text_from(const char* name, long offset) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return std::string();
    file.seekg(offset);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

const char* load_name(int load) {
    switch (load) {
        case 1:
            return "Network Speed Load";
        case 2:
            return "Hard Disk Access Load";
        default:
            return "Data Base Simulation Load";
    }
}

ActionOutcome run_load(int load, RunWatcher& watcher, RunProgress& progress) {
    ActionOutcome outcome;
    RunConsole console(watcher, progress);
    const std::string id_before = id_of(last_precise_record());
    int16_t result = 0;
    {
        ConsoleInstalled installed(console);
        // The arguments are those the main menu passes. Each load says 0 when
        // it ran, non-zero when its files could not be opened or written.
        switch (load) {
            case 1:
                result = network_speed_load();
                break;
            case 2:
                result = disk_access_load(parse_size(setup_value('4')));
                break;
            default:
                result = data_base_load(setup_value('7'), setup_value('8'));
                break;
        }
    }
    progress.end();
    finish(outcome, console, result);
    outcome.record = record_since(id_before, "load");
    return outcome;
}

ActionOutcome run_build(int16_t levels, RunWatcher& watcher, RunProgress& progress) {
    ActionOutcome outcome;
    RunConsole console(watcher, progress);
    const std::string id_before = id_of(last_precise_record());
    if (levels == 0) levels = data_base_depth(setup_value('5'));
    int16_t result = 0;
    {
        ConsoleInstalled installed(console);
        result = build_data_base(setup_value('7'), setup_value('8'), levels);
    }
    progress.end();
    finish(outcome, console, result);
    outcome.record = record_since(id_before, "build");
    return outcome;
}

ActionOutcome run_timed(const std::string& load_type, RunWatcher& watcher, RunProgress& progress) {
    ActionOutcome outcome;
    RunConsole console(watcher, progress);
    console.answer_line(load_type);
    const std::string id_before = id_of(last_precise_record());
    // Opening the file to append first takes away a Ctrl-Z that ends it:
    // the report may begin a character before the file's old end.
    const std::string text_name = setup_value('9');
    long before = file_length(text_name.c_str());
    if (before > 0) --before;
    int16_t result = 0;
    {
        ConsoleInstalled installed(console);
        result = timed_test(timed_file_size(setup_value('3')), setup_value('6'));
    }
    progress.end();
    finish(outcome, console, result);
    outcome.record = record_since(id_before, "timed");
    if (outcome.completed && !text_name.empty())
        outcome.report = appended_report(text_from(text_name.c_str(), before), load_type);
    return outcome;
}

std::vector<std::string> appended_report(const std::string& text, const std::string& load_type) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    // Each report begins with the title line; another station may have
    // appended one of its own meanwhile.
    std::vector<std::string> report;
    const std::string named = "Load Type: " + load_type;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != title_line) continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end] != title_line) ++end;
        bool ours = false;
        for (size_t k = i; k < end; ++k) ours = ours || lines[k] == named;
        if (!ours) continue;
        report.assign(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(end));
        while (!report.empty() && report.back().empty()) report.pop_back();
    }
    return report;
}
