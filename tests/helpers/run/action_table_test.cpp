// Every action of the table that vexbench-run offers, run twice on the same
// setup in fresh directories: once on the screen, its keys typed as an
// operator types them, and once by vexbench-run. What each run says must
// agree with the outcome and the files: the messages stand on the screen as
// the outcome holds them, the records the outcome holds are the lines its
// precise result file gained, its report is the text file's, and
// vexbench-run prints that report, sums up that record, names those
// messages and unwritten files and exits accordingly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "helpers/run/run_support.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "results/precise_results.h"
#include "shell/actions.h"

namespace {

using nlohmann::json;

// The test console that keeps every screen it showed when a key was wanted.
class ScreensKept final : public MemoryConsole {
  public:
    int get_key() override {
        screens.push_back(screen_text());
        return MemoryConsole::get_key();
    }
    std::vector<std::string> screens;
};

struct Case {
    const char* name;
    const char* command;
    std::vector<std::pair<char, std::string>> setup;  // --set ITEM=VALUE
    bool with_data_base;                              // B has run before
    const char* plant_directory;                      // a directory at this name first
    int result;                                       // the outcome's result
    std::vector<std::string> messages;                // how each message begins
    int status;                                       // vexbench-run's exit status
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ActionTable : public StationTest, public ::testing::WithParamInterface<Case> {
  protected:
    void prepare(const Case& c) {
        reset_setup();
        // A small TIMED Test and a small data base, quick on either side.
        std::vector<std::pair<char, std::string>> items = {{'3', "64K  4K"}, {'5', "2"}};
        items.insert(items.end(), c.setup.begin(), c.setup.end());
        for (const auto& [key, value] : items) {
            copy_text(setup_value(key), setup_value_room, value.c_str());
            arguments_ += " --set '" + std::string(1, key) + "=" + value + "'";
        }
        normalize_setup();
        if (c.with_data_base) {
            screen->push_key(key::enter);
            ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
        }
        if (c.plant_directory != nullptr) {
            ASSERT_EQ(mkdir(c.plant_directory, 0755), 0);
        }
    }

    // The keys an operator types for the action: ESC after a moment and N
    // for a load, the load type for the TIMED Test, any key at every pause.
    static void type_keys(ScreensKept& console, const ProgramAction& action) {
        if (action.kind == ActionKind::load) {
            console.push_key_after_polls(2000, key::escape);
            console.push_key('N');
        }
        if (action.kind == ActionKind::timed) console.push_keys("both ways\r");
        console.on_empty = [](MemoryConsole&) { return int{' '}; };
    }

    std::string arguments_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// The text of a DOS text file as the program put it together.
std::string without_carriage_returns(std::string text) {
    std::string plain;
    for (const char c : text)
        if (c != '\r') plain += c;
    return plain;
}

bool shown_on_some_screen(const std::vector<std::string>& screens, const std::string& message) {
    for (const std::string& screen : screens)
        if (screen.find(message) != std::string::npos) return true;
    return false;
}

TEST_P(ActionTable, TheScreenTheOutcomeTheFilesAndVexbenchRunAgree) {
    const Case& c = GetParam();
    const ProgramAction* action = action_of_command(c.command);
    ASSERT_NE(action, nullptr) << c.command;
    prepare(c);
    const std::string records_before = read_file("VEXBENCH.JSONL");

    // On the screen.
    ScreensKept console;
    set_console_device(&console);
    type_keys(console, *action);
    const ActionOutcome outcome = action->run(setup_values());
    set_console_device(&*screen);

    EXPECT_EQ(outcome.result, c.result);
    ASSERT_EQ(outcome.messages.size(), c.messages.size()) << console.screen_text();
    for (size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_EQ(outcome.messages[i].rfind(c.messages[i], 0), 0u) << outcome.messages[i];
        EXPECT_TRUE(shown_on_some_screen(console.screens, outcome.messages[i]))
            << outcome.messages[i];
    }
    // The records the outcome holds are what the precise result file gained.
    std::string gained = read_file("VEXBENCH.JSONL").substr(records_before.size());
    std::string held;
    for (const std::string& record : outcome.records) held += record + "\n";
    if (std::find_if(outcome.files.begin(), outcome.files.end(), [](const WrittenFile& file) {
            return file.what == "precise record";
        }) != outcome.files.end()) {
        EXPECT_EQ(gained, held);
    }
    // The report is the text file's.
    if (action->kind == ActionKind::timed && c.plant_directory == nullptr && c.result == 0) {
        EXPECT_EQ(without_carriage_returns(read_file("VEXBENCH.TXT")), outcome.report);
    } else {
        EXPECT_TRUE(outcome.report.empty());
    }
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});

    // By vexbench-run, in a directory of its own.
    ASSERT_EQ(mkdir("headless", 0755), 0);
    if (c.with_data_base) {
        ASSERT_EQ(system("cp VEXBENCH.IDX VEXBENCH.DAT headless/"), 0);
    }
    if (c.plant_directory != nullptr) {
        ASSERT_EQ(mkdir(("headless/" + std::string(c.plant_directory)).c_str(), 0755), 0);
    }
    std::string words = "--dir headless -q" + arguments_ + " " + c.command;
    if (action->kind == ActionKind::load) words += " --seconds 0.2";
    if (action->kind == ActionKind::timed) words += " --load-type 'both ways'";
    const ProgramRun run = run_program(words);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& message : c.messages)
        EXPECT_NE(run.err.find("vexbench-run: " + message), std::string::npos) << run.err;
    if (c.plant_directory != nullptr) {
        EXPECT_NE(run.err.find("Cannot open: " + std::string(c.plant_directory)), std::string::npos)
            << run.err;
    }
    const std::vector<json> records = records_in("headless/VEXBENCH.JSONL");
    if (c.status == 0 && action->kind == ActionKind::timed) {
        // The report it printed is the one the text file holds, and the
        // precise figures are those of the record it appended.
        std::string report = without_carriage_returns(read_file("headless/VEXBENCH.TXT"));
        while (!report.empty() && report.back() == '\n') report.pop_back();
        EXPECT_EQ(run.out.substr(0, report.size() + 1), report + "\n");
        ASSERT_FALSE(records.empty());
        const json test = records.back()["timed"]["tests"][0];
        char precise[32];
        std::snprintf(precise, sizeof precise, "%.6f", test["ns"].get<double>() / 1e9);
        EXPECT_NE(run.out.find(precise, report.size()), std::string::npos) << run.out;
    }
    if (c.status == 0 && action->kind == ActionKind::load) {
        ASSERT_FALSE(records.empty());
        const json& load = records.back()["load"];
        const std::string steps = std::to_string(load["count"].get<int64_t>()) + " steps in ";
        EXPECT_EQ(run.out.rfind(std::string(c.command) + " (" + action->name + "): " + steps, 0),
                  0u)
            << run.out;
    }
    if (c.status == 0 && action->kind == ActionKind::build) {
        ASSERT_FALSE(records.empty());
        const json& build = records.back()["build"];
        EXPECT_NE(run.out.find(std::to_string(build["nodes"].get<int64_t>()) + " nodes"),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(work_files_in("headless"), std::vector<std::string>{});
    // A load or a build sums itself up in one line.
    if (c.status == 0 && action->kind != ActionKind::timed) {
        EXPECT_EQ(lines_of(run.out).size(), 1u);
    }
}

const Case cases[] = {
    {"NetworkSpeedLoad", "load 1", {}, false, nullptr, 0, {}, 0},
    {"HardDiskAccessLoad", "load 2", {{'4', "20K"}}, false, nullptr, 0, {}, 0},
    {"DataBaseLoad", "load 3", {}, true, nullptr, 0, {}, 0},
    {"Build", "build", {}, false, nullptr, 0, {}, 0},
    {"TimedTest", "timed", {}, false, nullptr, 0, {}, 0},
    {"WorkFileNotOpened",
     "load 1",
     {{'6', "NODIR/TMPXXXXX"}},
     false,
     nullptr,
     1,
     {"Cannot open temporary file: NODIR/TMP"},
     1},
    {"TimedWorkFileNotOpened",
     "timed",
     {{'6', "NODIR/TMPXXXXX"}},
     false,
     nullptr,
     1,
     {"Cannot open workfile: NODIR/TMP", "Error occurred."},
     1},
    {"IndexFileNotCreated",
     "build",
     {{'7', "NODIR/X.IDX"}},
     false,
     nullptr,
     2,
     {"Cannot create index file: NODIR/X.IDX"},
     1},
    {"NoDataBase", "load 3", {}, false, nullptr, 1, {"Cannot open index file: VEXBENCH.IDX"}, 1},
    // The text file cannot be opened: the screen goes on as the program
    // always has (the report is skipped), vexbench-run names the file.
    {"TextReportNotWritten", "timed", {}, false, "VEXBENCH.TXT", 0, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(Actions, ActionTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
