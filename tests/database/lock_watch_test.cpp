// The lock watch of the build and the data base load: the warning of a
// client known to keep its locks, shown at once and kept through every run;
// stations as real processes on the local disk (no warning), and on the
// fake file system that grants every lock (both warn, and their records say
// so); a killed station's beacon passed over and removed; and nothing of the
// beacons left afterwards.
#include "database/lock_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "database/data_base_test_support.h"
#include "loads/loads_test_support.h"
#include "platform/mounts.h"
#include "support/fake_mount.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t ms = 1'000'000;
// Renewals, looks and the look after a grant a few tens of milliseconds
// apart, so that a test sees many of each; a heartbeat stays fresh for the
// whole test.
constexpr LockWatchTiming quick_timing = {20 * ms, 50 * ms, 60 * ms, 60'000 * ms};

class QuickWatch {
  public:
    QuickWatch() { set_lock_watch_timing_for_tests(&quick_timing); }
    ~QuickWatch() { set_lock_watch_timing_for_tests(nullptr); }
};

const std::string beacons_warning =
    "Warning: byte-range locks do not exclude between the stations.";
const std::string sshfs_warning =
    "Warning: byte-range locks on fuse.sshfs do not reach the server.";

std::vector<std::string> beacon_files(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : directory_entries(directory))
        if (name.rfind(".vexbench-beacon_", 0) == 0) found.push_back(name);
    return found;
}

std::vector<nlohmann::json> records_in(const std::string& name) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(exists(name) ? read_file(name) : "");
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

// The test's directory mounted on top of a local root as the type given,
// with the super options given, for as long as the object lives.
class MountedAs : public CurrentDirectoryMounted {
  public:
    explicit MountedAs(const char* type, const char* options = "rw")
        : CurrentDirectoryMounted("22 1 8:1 / / rw - ext4 /dev/sda1 rw",
                                  std::string("rw - ") + type + " server:/share " + options) {}
};

std::string row_22(const MemoryConsole& console) {
    return console.trimmed_from(22, 10);
}

class LockWarningAtOnce : public StationTest {};

TEST_F(LockWarningAtOnce, AKnownClientIsNamedOnEveryScreenAndInEveryRecord) {
    const MountedAs sshfs("fuse.sshfs");
    screen->on_empty = [](MemoryConsole& console) {
        // The build's closing pause: the warning stands below it.
        EXPECT_EQ(row_22(console), sshfs_warning);
        return static_cast<int>(key::enter);
    };
    ASSERT_EQ(build_data_base(index_name, data_name, 2), 0);
    screen->on_empty = nullptr;

    // Two runs of the load, looked at at every poll: the warning stands from
    // the first iteration on, also after the Y has blanked rows 16 to 20.
    LookingConsole console;
    set_console_device(&console);
    std::vector<std::string> seen;
    console.look = [&seen](const MemoryConsole& c, long poll) {
        if (poll == 0 || poll == 31) seen.push_back(row_22(c));
        if (poll == 31) {
            EXPECT_EQ(c.trimmed_from(20, 10), "") << "not the second run";
        }
    };
    script_runs(console, {{30, 'Y'}, {5, 'N'}});
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    set_console_device(&*screen);
    EXPECT_EQ(seen, (std::vector<std::string>{sshfs_warning, sshfs_warning}));
    EXPECT_EQ(row_22(console), sshfs_warning);

    const std::vector<nlohmann::json> records = records_in("VEXBENCH.JSONL");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["build"]["lock_warning"], sshfs_warning);
    EXPECT_EQ(records[1]["load"]["lock_warning"], sshfs_warning);
    EXPECT_EQ(records[2]["load"]["lock_warning"], sshfs_warning);
    EXPECT_TRUE(beacon_files(".").empty());
}

// The kernel's clients are known by their options: CIFS mounted with nobrl
// sends no lock to the server, NFS with local_lock=posix keeps them; the
// same clients mounted otherwise forward them.
TEST_F(LockWarningAtOnce, AKernelClientIsKnownByItsMountOptions) {
    const struct {
        const char* type;
        const char* options;
        const char* warning;
    } cases[] = {
        {"cifs", "rw,vers=3.1.1,cache=none,nobrl,addr=10.9.0.1",
         "Warning: byte-range locks on cifs do not reach the server."},
        {"nfs", "rw,vers=3,hard,proto=tcp,local_lock=posix,addr=10.9.0.1",
         "Warning: byte-range locks on nfs do not reach the server."},
        {"cifs", "rw,vers=3.1.1,cache=none,addr=10.9.0.1", ""},
        {"nfs4", "rw,vers=4.2,hard,proto=tcp,local_lock=none,addr=10.9.0.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        std::remove("VEXBENCH.JSONL");
        const MountedAs kernel_client(c.type, c.options);
        ASSERT_EQ(build_quietly(*screen, 2), 0);
        EXPECT_EQ(row_22(*screen), c.warning);
        const std::vector<nlohmann::json> records = records_in("VEXBENCH.JSONL");
        ASSERT_EQ(records.size(), 1u);
        if (c.warning[0] != '\0') {
            EXPECT_EQ(records[0]["build"]["lock_warning"], c.warning);
        } else {
            EXPECT_TRUE(records[0]["build"]["lock_warning"].is_null());
        }
    }
    EXPECT_TRUE(beacon_files(".").empty());
}

TEST_F(LockWarningAtOnce, AFileSystemThatForwardsLocksShowsNothingAndRecordsNull) {
    const MountedAs gluster("fuse.glusterfs");
    const QuickWatch quick;
    ASSERT_EQ(build_quietly(*screen, 2), 0);
    EXPECT_EQ(row_22(*screen), "");
    script_runs(*screen, {{400, 'Y'}, {5, 'N'}});
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    EXPECT_EQ(row_22(*screen), "");
    const std::vector<nlohmann::json> records = records_in("VEXBENCH.JSONL");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0]["build"].contains("lock_warning"));
    EXPECT_TRUE(records[0]["build"]["lock_warning"].is_null());
    EXPECT_TRUE(records[1]["load"]["lock_warning"].is_null());
    EXPECT_TRUE(records[2]["load"]["lock_warning"].is_null());
    EXPECT_TRUE(beacon_files(".").empty());
}

// ---- stations as processes ----

volatile sig_atomic_t stop_requested = 0;

// A station's keyboard: no key until the test tells the station to stop
// (SIGUSR1), then ESC and N. The first time it finds the warning on the
// screen it says so through the pipe.
class StationKeys : public MemoryConsole {
  public:
    explicit StationKeys(int seen_fd) : seen_fd_(seen_fd) {}
    bool key_waiting() override {
        if (!told_ && row_text(22).find("Warning: byte-range locks") != std::string::npos) {
            told_ = true;
            if (write(seen_fd_, "W", 1) != 1) _exit(5);
        }
        return stop_requested != 0 && !stopped_;
    }
    int get_key() override {
        if (!stopped_ && stop_requested != 0) {
            stopped_ = true;
            return key::escape;
        }
        return 'N';
    }

  private:
    int seen_fd_;
    bool told_ = false;
    bool stopped_ = false;
};

struct LoadStation {
    pid_t pid = -1;
    int seen_fd = -1;    // a byte when the station shows the warning
    int report_fd = -1;  // row 22 at the end
};

// A station in a directory of its own (its precise records stay there),
// loading the data base at `index` and `data` until told to stop.
LoadStation start_load_station(const std::string& own_directory, const std::string& index,
                               const std::string& data) {
    int seen[2], report[2];
    if (pipe(seen) != 0 || pipe(report) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(seen[0]);
        close(report[0]);
        stop_requested = 0;
        struct sigaction told = {};
        told.sa_handler = [](int) { stop_requested = 1; };
        sigaction(SIGUSR1, &told, nullptr);
        if (chdir(own_directory.c_str()) != 0) _exit(3);
        set_lock_watch_timing_for_tests(&quick_timing);
        StationKeys console(seen[1]);
        set_console_device(&console);
        const int16_t result = data_base_load(index.c_str(), data.c_str());
        const std::string row = row_22(console);
        if (write(report[1], row.data(), row.size()) < 0) _exit(4);
        _exit(result);
    }
    close(seen[1]);
    close(report[1]);
    return {pid, seen[0], report[0]};
}

bool saw_warning(const LoadStation& station, int milliseconds) {
    pollfd wait = {station.seen_fd, POLLIN, 0};
    char byte = 0;
    return poll(&wait, 1, milliseconds) == 1 && read(station.seen_fd, &byte, 1) == 1;
}

// Stops the station; its exit status (-1 when it did not exit) and row 22.
int stop_load_station(LoadStation& station, std::string& row) {
    kill(station.pid, SIGUSR1);
    int status = 0;
    waitpid(station.pid, &status, 0);
    char text[128];
    const ssize_t got = read(station.report_fd, text, sizeof text);
    row.assign(text, got > 0 ? static_cast<size_t>(got) : 0);
    close(station.seen_fd);
    close(station.report_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LockWatchStations : public StationTest {
  protected:
    // Directories of their own for the stations' records.
    std::string station_directory(int number) {
        const std::string path = dir.path() + "/station-" + std::to_string(number);
        mkdir(path.c_str(), 0755);
        return path;
    }
    std::string load_record_warning(const std::string& directory) {
        const std::vector<nlohmann::json> records = records_in(directory + "/VEXBENCH.JSONL");
        if (records.size() != 1) return "records: " + std::to_string(records.size());
        const nlohmann::json& warning = records[0]["load"]["lock_warning"];
        return warning.is_null() ? "null" : warning.get<std::string>();
    }
};

TEST_F(LockWatchStations, OnTheLocalDiskLocksExcludeAndNoStationWarns) {
    const QuickWatch quick;
    ASSERT_EQ(build_quietly(*screen, 3), 0);
    const std::string index = dir.path() + "/" + index_name, data = dir.path() + "/" + data_name;
    std::vector<LoadStation> stations;
    for (int i = 0; i < 3; ++i)
        stations.push_back(start_load_station(station_directory(i), index, data));
    // Every station keeps its beacon while it loads, and tries the others'
    // a score of times while the test waits here.
    size_t most_beacons = 0;
    for (int i = 0; i < 30; ++i) {
        most_beacons = std::max(most_beacons, beacon_files(".").size());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(most_beacons, 3u);
    for (int i = 0; i < 3; ++i) {
        std::string row;
        EXPECT_EQ(stop_load_station(stations[static_cast<size_t>(i)], row), 0);
        EXPECT_EQ(row, "") << "station " << i;
        EXPECT_EQ(load_record_warning(station_directory(i)), "null") << "station " << i;
    }
    EXPECT_TRUE(beacon_files(".").empty());
}

TEST_F(LockWatchStations, AKilledStationsBeaconIsPassedOverAndRemoved) {
    const QuickWatch quick;
    ASSERT_EQ(build_quietly(*screen, 2), 0);
    const std::string index = dir.path() + "/" + index_name, data = dir.path() + "/" + data_name;
    LoadStation killed = start_load_station(station_directory(0), index, data);
    for (int i = 0; i < 200 && beacon_files(".").empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(beacon_files(".").size(), 1u) << "the station raised no beacon";
    kill(killed.pid, SIGKILL);
    waitpid(killed.pid, nullptr, 0);
    close(killed.seen_fd);
    close(killed.report_fd);
    ASSERT_EQ(beacon_files(".").size(), 1u) << "a station killed outright leaves its beacon";

    // Its lock went with it: a request for its beacon would be granted now.
    // The next station passes it over at its first look and removes it.
    LookingConsole console;
    set_console_device(&console);
    std::vector<std::string> seen;
    console.look = [&seen](const MemoryConsole&, long poll) {
        if (poll == 0) seen = beacon_files(".");
    };
    script_runs(console, {{200, 'N'}});
    EXPECT_EQ(data_base_load(index_name, data_name), 0);
    set_console_device(&*screen);
    EXPECT_EQ(seen.size(), 1u) << "only this station's own beacon at its first iteration";
    EXPECT_EQ(row_22(console), "");
    EXPECT_TRUE(beacon_files(".").empty());
}

TEST_F(LockWatchStations, WhereEveryLockIsGrantedBothStationsWarnAndRecordIt) {
    SKIP_WITHOUT_FAKE_FS();
    const QuickWatch quick;
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    {
        FakeMount fake(backing, mount);
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        const std::string index = mount + "/" + index_name, data = mount + "/" + data_name;
        screen->push_key(key::enter);
        ASSERT_EQ(build_data_base(index.c_str(), data.c_str(), 2), 0);
        EXPECT_EQ(row_22(*screen), "") << "no other station: nothing to warn of";

        std::vector<LoadStation> stations;
        for (int i = 0; i < 2; ++i)
            stations.push_back(start_load_station(station_directory(i), index, data));
        // Within the test's time: each tries the other's beacon every 50 ms.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(saw_warning(stations[static_cast<size_t>(i)], 30000))
                << "station " << i << " shows no warning";
        for (int i = 0; i < 2; ++i) {
            std::string row;
            EXPECT_EQ(stop_load_station(stations[static_cast<size_t>(i)], row), 0);
            EXPECT_EQ(row, beacons_warning) << "station " << i;
            EXPECT_EQ(load_record_warning(station_directory(i)), beacons_warning)
                << "station " << i;
        }
        EXPECT_TRUE(beacon_files(mount).empty());
    }
    EXPECT_EQ(directory_entries(backing),
              (std::vector<std::string>{"VEXBENCH.DAT", "VEXBENCH.IDX"}));
}

// A client that removes no file open on the station, and says so for a
// moment after the close too (smbnetfs): the beacon goes all the same, the
// lock let go first. Before, every B and every pass of load 3 left one.
TEST_F(LockWatchStations, OnAClientThatRemovesNoOpenFileTheBeaconGoesAllTheSame) {
    SKIP_WITHOUT_FAKE_FS();
    const QuickWatch quick;
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    {
        FakeMount fake(backing, mount, "--busy-while-open");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        const std::string index = mount + "/" + index_name, data = mount + "/" + data_name;
        screen->push_key(key::enter);
        ASSERT_EQ(build_data_base(index.c_str(), data.c_str(), 2), 0);
        EXPECT_TRUE(beacon_files(mount).empty()) << "the build left its beacon";
        EXPECT_EQ(row_22(*screen), "");
        script_runs(*screen, {{50, 'Y'}, {50, 'N'}});
        EXPECT_EQ(data_base_load(index.c_str(), data.c_str()), 0);
        EXPECT_TRUE(beacon_files(mount).empty()) << "a pass of the load left its beacon";
        EXPECT_EQ(row_22(*screen), "");
    }
    EXPECT_EQ(directory_entries(backing),
              (std::vector<std::string>{"VEXBENCH.DAT", "VEXBENCH.IDX"}));
}

// A beacon that the client will not remove at all is said where the lock
// warning stands, with its name, and kept among the action's messages.
TEST_F(LockWatchStations, ABeaconThatStaysIsSaidInTheWarningsPlace) {
    SKIP_WITHOUT_FAKE_FS();
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    ActionOutcome outcome;
    std::vector<std::string> raised;
    {
        FakeMount fake(backing, mount, "--busy-removals=.vexbench-beacon_");
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        const std::string index = mount + "/" + index_name, data = mount + "/" + data_name;
        LockWatch watch(index.c_str(), data.c_str(), outcome);
        watch.begin();
        raised = beacon_files(mount);
        watch.end();
        EXPECT_EQ(beacon_files(mount), raised);
    }
    ASSERT_EQ(raised.size(), 1u);
    const std::string message = "Cannot delete lock beacon: " + raised[0];
    EXPECT_EQ(row_22(*screen), message);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{message});
    EXPECT_TRUE(outcome.warnings.empty());
    std::remove((backing + "/" + raised[0]).c_str());
}

}  // namespace
