// Several stations at once: real processes running the load on one pair of
// files, kept apart only by the byte-range locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "database/data_base_test_support.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) {
    stop_requested = 1;
}

// A station's keyboard: the scripted keys, and an ESC once the test asks the
// station to stop (SIGUSR1).
class StationConsole : public MemoryConsole {
  public:
    bool key_waiting() override { return stop_requested != 0 || MemoryConsole::key_waiting(); }
    int get_key() override {
        if (stop_requested != 0 && !escaped_) {
            escaped_ = true;
            return key::escape;
        }
        return MemoryConsole::get_key();
    }

  private:
    bool escaped_ = false;
};

// Lock retries a hundred times faster than on a real station, so that a
// collision costs milliseconds; the stations still really wait and really
// run side by side.
class QuickClock : public Clock {
  public:
    int32_t now() override { return static_cast<int32_t>(time(nullptr)); }
    TimeOfDay time_of_day() override { return system_clock().time_of_day(); }
    void sleep_hundredths(int hundredths) override {
        usleep(static_cast<useconds_t>(hundredths) * 100);
    }
};

struct Station {
    pid_t pid = -1;
    int report_fd = -1;  // the station's last totals line
};

// Starts a station process. It runs one pass: `polls` iterations, or until
// SIGUSR1 when polls is 0. The ready byte is written just before the pass.
Station start_station(long polls) {
    int report[2];
    if (pipe(report) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        std::signal(SIGUSR1, request_stop);
        StationConsole console;
        set_console_device(&console);
        QuickClock clock;
        set_clock(&clock);
        seed_random(171);
        const FileHandle index_file =
            open_file(index_name, open_read_write | open_binary, Sharing::deny_none);
        const FileHandle data_file =
            open_file(data_name, open_read_write | open_binary, Sharing::deny_none);
        if (index_file < 0 || data_file < 0) _exit(3);
        if (polls > 0) console.push_key_after_polls(polls, key::escape);
        if (write(report[1], "R", 1) != 1) _exit(4);
        const int16_t result = data_base_pass(index_file, data_file);
        close_file(index_file);
        close_file(data_file);
        const std::string totals = console.trimmed_from(10, 10);
        if (write(report[1], totals.data(), totals.size()) < 0) _exit(5);
        _exit(result == 0 ? 0 : 10 + result);
    }
    close(report[1]);
    char ready = 0;
    if (read(report[0], &ready, 1) != 1) ready = 0;
    Station station;
    station.pid = ready == 'R' ? pid : -1;
    station.report_fd = report[0];
    return station;
}

// Waits for the station; its exit status (-1 when it did not exit normally)
// and its report.
int finish_station(Station& station, std::string& report) {
    int status = 0;
    waitpid(station.pid, &status, 0);
    char buffer[200];
    const ssize_t got = read(station.report_fd, buffer, sizeof buffer);
    report.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    close(station.report_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long count_in(const std::string& totals, const char* label) {
    const size_t at = totals.find(label);
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && totals[start - 1] >= '0' && totals[start - 1] <= '9') --start;
    return start == at ? -1 : std::stol(totals.substr(start, at - start));
}

class DataBaseStations : public StationTest {
  protected:
    DataBaseStations() {
        build_quietly(*screen, 3);
        built_index = read_file(index_name);
        built_data = read_file(data_name);
    }

    // What the load may leave: the built files, except for node update
    // counts and the two exchanged bytes of the records; and no lock.
    void expect_files_valid() {
        const std::string index = read_file(index_name);
        const std::string data = read_file(data_name);
        ASSERT_EQ(index.size(), built_index.size());
        ASSERT_EQ(data.size(), built_data.size());
        EXPECT_EQ(index.compare(0, 256, built_index, 0, 256), 0) << "the header";
        long raised = 0;
        for (size_t at = 256; at < index.size(); at += 256) {
            ASSERT_EQ(index.compare(at, 252, built_index, at, 252), 0) << "node at " << at;
            const int32_t count = node_in(index, static_cast<int32_t>(at)).update_count;
            ASSERT_GE(count, 0) << "node at " << at;
            raised += count;
        }
        EXPECT_GT(raised, 0) << "the index updates should have raised some counts";
        for (size_t at = 0; at < data.size(); at += 148) {
            ASSERT_EQ(data.compare(at, 20, built_data, at, 20), 0) << "record at " << at;
            const std::string exchanged = data.substr(at + 20, 2);
            ASSERT_TRUE(exchanged == "Th" || exchanged == "hT")
                << "record at " << at << ": " << exchanged;
            ASSERT_EQ(data.compare(at + 22, 126, built_data, at + 22, 126), 0)
                << "record at " << at;
        }
        EXPECT_TRUE(no_lock_held(index_name));
        EXPECT_TRUE(no_lock_held(data_name));
    }

    std::string built_index, built_data;
};

TEST_F(DataBaseStations, FourStationsAtOnceLeaveValidFilesAndNoLock) {
    std::vector<Station> stations;
    for (int i = 0; i < 4; ++i) stations.push_back(start_station(20000));
    for (Station& station : stations) ASSERT_GT(station.pid, 0);
    long updates = 0, index_updates = 0;
    for (Station& station : stations) {
        std::string report;
        EXPECT_EQ(finish_station(station, report), 0);
        EXPECT_EQ(count_in(report, " Total"), 19999) << report;
        updates += count_in(report, " Updates");
        index_updates += count_in(report, " Index updates");
    }
    EXPECT_GT(updates, 0);
    EXPECT_GT(index_updates, 0);
    expect_files_valid();
}

TEST_F(DataBaseStations, AStationKilledMidRunLeavesTheOthersRunningAndTheFilesValid) {
    std::vector<Station> others;
    for (int i = 0; i < 4; ++i) others.push_back(start_station(0));
    Station victim = start_station(0);
    ASSERT_GT(victim.pid, 0);
    for (Station& station : others) ASSERT_GT(station.pid, 0);

    usleep(200000);
    kill(victim.pid, SIGKILL);
    int status = 0;
    waitpid(victim.pid, &status, 0);
    close(victim.report_fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    usleep(200000);
    for (Station& station : others) {
        EXPECT_EQ(waitpid(station.pid, &status, WNOHANG), 0) << "a station stopped with the victim";
        kill(station.pid, SIGUSR1);
    }
    for (Station& station : others) {
        std::string report;
        EXPECT_EQ(finish_station(station, report), 0);
        EXPECT_GT(count_in(report, " Total"), 0) << report;
    }
    expect_files_valid();
}

}  // namespace
