// A shared directory is open to every user of the server, and anyone may
// plant a symbolic link, a hard link or a FIFO at a name the program is about
// to write. Each action meets such a name at each of its files: it must not
// write through it (the link's target stays as it was, a missing target is
// not created), must not hang on it, and must say what it says for a file
// that cannot be opened there, or replace the name where it replaces files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "reliability/reliability_support.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "support/test_support.h"
#include "timed/timed_action.h"

namespace {

using namespace reliability;

// What someone planted at a name before the action came to it.
enum class Plant { link, dangling_link, hard_link, fifo, other_file };

const char* plant_name(Plant plant) {
    switch (plant) {
        case Plant::link:
            return "a link";
        case Plant::dangling_link:
            return "a dangling link";
        case Plant::hard_link:
            return "a hard link";
        case Plant::fifo:
            return "a FIFO";
        case Plant::other_file:
            return "another station's file";
    }
    return "?";
}

// Where the links point: a file of someone else's outside the shared names,
// and a name that does not exist and must not come to.
constexpr const char* target = "elsewhere/target";
constexpr const char* absent = "elsewhere/absent";
constexpr const char* target_contents = "precious\r\n";
// What another station's work file holds, which must stay as it is.
constexpr const char* other_contents = "another station's work file";

void plant(Plant what, const std::string& name, const char* link_target = target) {
    switch (what) {
        case Plant::link:
            ASSERT_EQ(symlink(link_target, name.c_str()), 0);
            break;
        case Plant::dangling_link:
            ASSERT_EQ(symlink(absent, name.c_str()), 0);
            break;
        case Plant::hard_link:
            ASSERT_EQ(link(link_target, name.c_str()), 0);
            break;
        case Plant::fifo:
            ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            break;
        case Plant::other_file:
            write_file(name, other_contents);
            break;
    }
}

// The name as it was planted: still a link, still a FIFO, still the file.
bool still_planted(Plant what, const std::string& name) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) return false;
    switch (what) {
        case Plant::link:
        case Plant::dangling_link:
            return S_ISLNK(info.st_mode);
        case Plant::hard_link:
            return S_ISREG(info.st_mode) && info.st_nlink == 2;
        case Plant::fifo:
            return S_ISFIFO(info.st_mode);
        case Plant::other_file:
            return S_ISREG(info.st_mode) && read_file(name) == other_contents;
    }
    return false;
}

std::vector<std::string> all_27_names() {
    std::vector<std::string> names = {"TMP03114"};
    for (char letter = 'a'; letter <= 'z'; ++letter)
        names.push_back(std::string("TMP") + letter + "3114");
    return names;
}

// A load run of ten steps, then ESC, then N at the question.
void ten_steps_then_stop(StationConsole& c) {
    c.push_key_after_polls(10, key::escape);
    c.push_key('N');
}

void run_network_load() {
    network_speed_load();
}
void run_disk_load() {
    disk_access_load(20 * 1024);
}
void run_timed_test() {
    use_record_sizes({512});
    timed_test(4096, setup_value('6'));
}
void run_build() {
    build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2);
}
void run_data_base_load() {
    data_base_load("VEXBENCH.IDX", "VEXBENCH.DAT");
}
void run_save() {
    save_setup();
}

// The files of a data base of two levels, for a load to refuse through a
// link: one of them is moved to `elsewhere`, and its copy there is the
// target the load would update.
void build_then_move(const char* name) {
    StationConsole console;
    set_console_device(&console);
    build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2);
    ASSERT_EQ(rename(name, target), 0);
}

// Where a text stands on the screen at some key the action waited for.
struct Shown {
    int row = 0, column = 0;
    const char* text = nullptr;  // nullptr: the action waits for no key at all
};

struct PlantedCase {
    const char* what = "";
    std::vector<std::string> names = {};  // where something is planted
    std::vector<Plant> plants = {};       // each is tried in turn
    std::function<void()> prepare = {};   // in the empty directory, before the plant
    std::function<void(StationConsole&)> script = {};
    std::function<void()> action = {};
    Shown shown = {};
    bool replaced = false;  // the action replaces the name with a file of its own
    std::function<void(const StationConsole&)> after = {};  // further checks of what it left
};

class HostileDirectoryTest : public StationTest {
  protected:
    HostileDirectoryTest() {
        set_clock(&clock);
        set_process_number(3114);
    }
    ~HostileDirectoryTest() override {
        set_clock(nullptr);
        set_console_device(&*screen);
    }

    void run(const PlantedCase& c) {
        for (const Plant what : c.plants) {
            const std::string trace = std::string(c.what) + ", " + plant_name(what);
            SCOPED_TRACE(trace);
            set_current_case(trace);
            remove_directory_entries("elsewhere");
            rmdir("elsewhere");
            remove_directory_entries(".");
            reset_setup();
            ASSERT_EQ(mkdir("elsewhere", 0755), 0);
            write_file(target, target_contents);
            if (c.prepare) c.prepare();
            const std::string before = read_file(target);
            for (const std::string& name : c.names) plant(what, name);
            const int descriptors = open_descriptor_count();

            StationConsole console;
            set_console_device(&console);
            c.script(console);
            {
                Watchdog dog(60);  // a FIFO must not hang an open
                c.action();
            }
            set_console_device(&*screen);

            EXPECT_EQ(read_file(target), before) << "the link's target was written";
            EXPECT_FALSE(exists(absent)) << "the dangling link's target was created";
            EXPECT_EQ(open_descriptor_count(), descriptors) << "a file was left open";
            for (const std::string& name : c.names) {
                if (c.replaced) {
                    struct stat info;
                    EXPECT_TRUE(lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                info.st_nlink == 1)
                        << name << " was not replaced by a file of the program's own";
                } else {
                    EXPECT_TRUE(still_planted(what, name)) << name << " was replaced or removed";
                }
            }
            if (c.shown.text == nullptr) {
                EXPECT_TRUE(console.screens.empty()) << "a key was awaited:\n"
                                                     << console.last_key_screen().text();
            } else {
                EXPECT_TRUE(console.showed(c.shown.row, c.shown.column, c.shown.text))
                    << "expected at " << c.shown.row << "," << c.shown.column << ": "
                    << c.shown.text << "\n"
                    << console.last_key_screen().text();
            }
            if (c.after) c.after(console);
            if (HasFailure()) return;
        }
    }

    InstantClock clock;
};

const std::vector<Plant> links_and_fifo = {Plant::link, Plant::dangling_link, Plant::fifo};
const std::vector<Plant> links_and_files = {Plant::link, Plant::dangling_link, Plant::other_file};
const std::vector<Plant> anything = {Plant::link, Plant::dangling_link, Plant::fifo,
                                     Plant::other_file};

void use_shared_template() {
    copy_text(setup_value('6'), setup_value_room, "SHARED.TMP");
}

TEST_F(HostileDirectoryTest, TheLoadsNeverTakeAPlantedNameForTheirWorkFile) {
    // The load's own file went with its stop action.
    const auto own_file_gone = [](const StationConsole&) { EXPECT_FALSE(exists("TMPa3114")); };
    const PlantedCase cases[] = {
        // The rule's name is taken: the next free name serves, and goes again.
        {.what = "network speed load, the rule's name",
         .names = {"TMP03114"},
         .plants = anything,
         .script = ten_steps_then_stop,
         .action = run_network_load,
         .shown = {7, 15, "Using file: TMPa3114"},
         .after = own_file_gone},
        {.what = "hard disk access load, the rule's name",
         .names = {"TMP03114"},
         .plants = anything,
         .script = ten_steps_then_stop,
         .action = run_disk_load,
         .shown = {7, 15, "Using file: TMPa3114"},
         .after = own_file_gone},
        // All 27 names are taken: no work file, rather than a taken one.
        {.what = "network speed load, all 27 names",
         .names = all_27_names(),
         .plants = links_and_files,
         .script = ten_steps_then_stop,
         .action = run_network_load,
         .shown = {10, 15, "Cannot open temporary file: TMP03114"}},
        {.what = "hard disk access load, all 27 names",
         .names = all_27_names(),
         .plants = links_and_files,
         .script = ten_steps_then_stop,
         .action = run_disk_load,
         .shown = {10, 15, "Cannot open temporary file: TMP03114"}},
        // The one file of a template without X opens only as a regular file.
        {.what = "network speed load, a template without X",
         .names = {"SHARED.TMP"},
         .plants = links_and_fifo,
         .prepare = use_shared_template,
         .script = ten_steps_then_stop,
         .action = run_network_load,
         .shown = {10, 15, "Cannot open temporary file: SHARED.TMP"}},
        {.what = "hard disk access load, a template without X",
         .names = {"SHARED.TMP"},
         .plants = links_and_fifo,
         .prepare = use_shared_template,
         .script = ten_steps_then_stop,
         .action = run_disk_load,
         .shown = {10, 15, "Cannot open temporary file: SHARED.TMP"}},
    };
    for (const PlantedCase& c : cases) run(c);
}

// The TIMED Test names its work file when T is pressed and creates it at the
// start of each series. Something planted in between under the chosen name
// is not opened: the series says that it cannot open its work file.
Plant planting;
bool planted;

TEST_F(HostileDirectoryTest, TheTimedTestNeverTakesAPlantedNameForItsWorkFile) {
    const auto plant_at_the_prompt = [](StationConsole& c) {
        planted = false;
        c.at_key = [](StationConsole&) {
            if (planted) return;
            planted = true;
            plant(planting, "TMP03114");
        };
        c.push_keys("load\r");
    };
    // Taken between T and the series: the series moves on to the next
    // letter, leaves what was planted as it is, and the run completes.
    for (const Plant what : anything) {
        planting = what;
        run({.what = "TIMED Test, the name taken between T and the series",
             .plants = {what},
             .script = plant_at_the_prompt,
             .action = run_timed_test,
             .shown = {15, 10, "Timed test complete.  Press any key"},
             .after = [what](const StationConsole&) {
                 EXPECT_TRUE(still_planted(what, "TMP03114"));
                 EXPECT_FALSE(exists("TMPa3114"));
                 EXPECT_TRUE(exists("VEXBENCH.TXT"));
             }});
    }

    const auto type_load = [](StationConsole& c) { c.push_keys("load\r"); };
    const PlantedCase cases[] = {
        // Taken before T: the next free name serves, and goes again.
        {.what = "TIMED Test, the rule's name",
         .names = {"TMP03114"},
         .plants = anything,
         .script = type_load,
         .action = run_timed_test,
         .shown = {15, 10, "Timed test complete.  Press any key"},
         .after = [](const StationConsole&) { EXPECT_FALSE(exists("TMPa3114")); }},
        {.what = "TIMED Test, a template without X",
         .names = {"SHARED.TMP"},
         .plants = links_and_fifo,
         .prepare = use_shared_template,
         .script = type_load,
         .action = run_timed_test,
         .shown = {12, 10, "Cannot open workfile: SHARED.TMP"}},
        // Result files that cannot be opened there are skipped without a
        // line, as a missing directory is, and the run is complete.
        {.what = "TIMED Test, the result files",
         .names = {"VEXBENCH.TXT", "VEXBENCH.CSV"},
         .plants = links_and_fifo,
         .script = type_load,
         .action = run_timed_test,
         .shown = {15, 10, "Timed test complete.  Press any key"},
         .after =
             [](const StationConsole& console) {
                 EXPECT_EQ(console.last_key_screen().from(10, 10), "");
                 EXPECT_EQ(console.last_key_screen().from(12, 10), "");
             }},
    };
    for (const PlantedCase& c : cases) run(c);
}

TEST_F(HostileDirectoryTest, TheDataBaseIsNeverBuiltOrLoadedThroughAPlantedName) {
    const auto no_keys = [](StationConsole&) {};
    const auto a_pass = [](StationConsole& c) {
        c.push_key_after_polls(12, key::escape);
        c.push_key('N');
    };
    const PlantedCase cases[] = {
        {.what = "data base build, the data file",
         .names = {"VEXBENCH.DAT"},
         .plants = links_and_fifo,
         .script = no_keys,
         .action = run_build,
         .shown = {14, 10, "Cannot create data file: VEXBENCH.DAT"}},
        {.what = "data base build, the index file",
         .names = {"VEXBENCH.IDX"},
         .plants = links_and_fifo,
         .script = no_keys,
         .action = run_build,
         .shown = {14, 10, "Cannot create index file: VEXBENCH.IDX"},
         .after =
             [](const StationConsole&) {
                 EXPECT_FALSE(exists("VEXBENCH.DAT")) << "the failed build's data file stayed";
             }},
        // The target is the built file itself, which the load would update.
        {.what = "data base load, the index file",
         .names = {"VEXBENCH.IDX"},
         .plants = {Plant::link, Plant::fifo},
         .prepare = [] { build_then_move("VEXBENCH.IDX"); },
         .script = a_pass,
         .action = run_data_base_load,
         .shown = {14, 10, "Cannot open index file: VEXBENCH.IDX"}},
        {.what = "data base load, the data file",
         .names = {"VEXBENCH.DAT"},
         .plants = {Plant::link, Plant::fifo},
         .prepare = [] { build_then_move("VEXBENCH.DAT"); },
         .script = a_pass,
         .action = run_data_base_load,
         .shown = {14, 10, "Cannot open data file: VEXBENCH.DAT"}},
    };
    for (const PlantedCase& c : cases) run(c);
}

// The setup file is replaced when it is saved: whatever stood at its name is
// replaced by the new file, and what a link led to stays as it was. A FIFO
// there is no file to replace: the save cannot be made.
TEST_F(HostileDirectoryTest, SavingTheSetupReplacesWhatWasPlantedAtItsName) {
    const auto edit = [] { copy_text(setup_value('0'), setup_value_room, "Saved evaluator"); };
    const auto no_keys = [](StationConsole&) {};
    const std::vector<std::string> left = {"VEXBENCH.ARG", "elsewhere"};
    run({.what = "setup save",
         .names = {"VEXBENCH.ARG"},
         .plants = {Plant::link, Plant::dangling_link, Plant::hard_link},
         .prepare = edit,
         .script = no_keys,
         .action = run_save,
         .replaced = true,
         .after = [&left](const StationConsole&) {
             EXPECT_EQ(read_file("VEXBENCH.ARG").substr(0, 17), "Saved evaluator\r\n");
             EXPECT_EQ(setup_saved, 1);
             EXPECT_EQ(directory_entries(), left) << "the new file's own name stayed";
         }});
    run({.what = "setup save",
         .names = {"VEXBENCH.ARG"},
         .plants = {Plant::fifo},
         .prepare = edit,
         .script = no_keys,
         .action = run_save,
         .shown = {22, 10, "Cannot open: VEXBENCH.ARG"},
         .after = [&left](const StationConsole&) {
             EXPECT_EQ(setup_saved, 0);
             EXPECT_EQ(directory_entries(), left);
         }});
}

}  // namespace
