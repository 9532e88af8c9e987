// The beacons between real processes on the local disk, where locks
// exclude: no grant; a killed station's beacon is known as stale and
// removed; a grant counts only once its owner renews after it; whatever is
// planted under a beacon's name is neither followed nor removed.
#include "platform/lock_beacon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/own_files.h"
#include "platform/station_identity.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t stale_ns = 30'000'000'000;

std::vector<std::string> beacon_files(const std::string& directory = ".") {
    std::vector<std::string> found;
    for (const std::string& name : directory_entries(directory))
        if (name.rfind(".vexbench-beacon_", 0) == 0) found.push_back(name);
    return found;
}

// A heartbeat as a station writes it.
std::string heartbeat(long pid, const std::string& machine, unsigned long long beat) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "vexbench lock beacon\nhost elsewhere\npid %ld\nmachine %s\nbeat %020llu\ntime "
                  "%020lld\nend\n",
                  pid, machine.c_str(), beat, 1700000000LL);
    return text;
}

volatile sig_atomic_t told_to_stop = 0;

// Another station in a process of its own: it keeps a beacon in the current
// directory and renews it until told to stop (SIGUSR1), then lowers it.
class BeaconKeeper {
  public:
    BeaconKeeper() {
        int ready[2];
        if (pipe(ready) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            told_to_stop = 0;
            struct sigaction told = {};
            told.sa_handler = [](int) { told_to_stop = 1; };
            sigaction(SIGUSR1, &told, nullptr);
            LockBeacon beacon(".");
            const char answer = beacon.raise() ? 'R' : 'F';
            if (write(ready[1], &answer, 1) != 1) _exit(3);
            close(ready[1]);
            while (told_to_stop == 0) {
                beacon.renew();
                usleep(20000);
            }
            beacon.lower();
            _exit(0);
        }
        close(ready[1]);
        char answer = 0;
        raised_ = read(ready[0], &answer, 1) == 1 && answer == 'R';
        close(ready[0]);
    }
    ~BeaconKeeper() { finish(); }
    bool raised() const { return raised_; }
    // Told to stop: it lowers its beacon and ends. Its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGUSR1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Killed outright: its file stays, its lock goes with the process.
    void kill_outright() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool raised_ = false;
};

// A process number that no process has now: a child that has ended.
long ended_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

class LockBeaconTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
};

TEST_F(LockBeaconTest, BeaconsOfStationsWhoseLocksExcludeAreNeverGranted) {
    BeaconKeeper first, second;
    ASSERT_TRUE(first.raised() && second.raised());
    LockBeacon own(".");
    ASSERT_TRUE(own.raise());
    EXPECT_EQ(beacon_files().size(), 3u);
    for (int look = 0; look < 20; ++look) {
        own.renew();
        ASSERT_EQ(own.look(stale_ns), BeaconLook::excluded) << "look " << look;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    own.lower();
    EXPECT_TRUE(beacon_files().empty()) << "a beacon was left behind";
}

TEST_F(LockBeaconTest, AKilledStationsBeaconIsIgnoredAndRemoved) {
    BeaconKeeper killed;
    ASSERT_TRUE(killed.raised());
    killed.kill_outright();
    ASSERT_EQ(beacon_files().size(), 1u);
    // Its lock went with it, so its beacon would be granted now: it must not
    // be tried at all.
    LockBeacon own(".");
    ASSERT_TRUE(own.raise());
    EXPECT_EQ(own.look(stale_ns), BeaconLook::excluded);
    EXPECT_EQ(beacon_files().size(), 1u) << "the stale beacon is still there";
    own.lower();
    EXPECT_TRUE(beacon_files().empty());
}

// A beacon written by hand holds no lock, so every request for it is
// granted, even here; it names another machine, so it is never removed.
TEST_F(LockBeaconTest, AGrantCountsOnlyWhenItsOwnerRenewsAfterIt) {
    const std::string other = ".vexbench-beacon_00112233445566aa";
    const std::string machine = "00000000-1";
    LockBeacon own(".");
    ASSERT_TRUE(own.raise());

    write_file(other, heartbeat(4242, machine, 1));
    EXPECT_EQ(own.look(stale_ns), BeaconLook::unconfirmed) << "granted, not yet renewed";
    EXPECT_EQ(own.look(stale_ns), BeaconLook::unconfirmed) << "still not renewed";
    write_file(other, heartbeat(4242, machine, 2));
    EXPECT_EQ(own.look(stale_ns), BeaconLook::not_excluded) << "renewed after the grant";

    // A granted beacon that goes away unrenewed is forgotten.
    LockBeacon fresh(".");
    ASSERT_TRUE(fresh.raise());
    const std::string leaving = ".vexbench-beacon_00112233445566bb";
    write_file(leaving, heartbeat(4343, machine, 7));
    ASSERT_EQ(unlink(other.c_str()), 0);
    EXPECT_EQ(fresh.look(stale_ns), BeaconLook::unconfirmed);
    ASSERT_EQ(unlink(leaving.c_str()), 0);
    EXPECT_EQ(fresh.look(stale_ns), BeaconLook::excluded);
    write_file(leaving, heartbeat(4343, machine, 8));
    EXPECT_EQ(fresh.look(stale_ns), BeaconLook::unconfirmed)
        << "a beacon that came back is a new one, tried anew";

    // A heartbeat an hour old is not tried, and as another machine's it stays.
    fresh.lower();
    LockBeacon late(".");
    ASSERT_TRUE(late.raise());
    ASSERT_EQ(unlink(leaving.c_str()), 0);
    const std::string old = ".vexbench-beacon_00112233445566cc";
    write_file(old, heartbeat(4444, machine, 1));
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    EXPECT_EQ(late.look(stale_ns), BeaconLook::excluded);
    EXPECT_TRUE(exists(old)) << "another machine's beacon was removed";
}

TEST_F(LockBeaconTest, WhatIsPlantedUnderABeaconsNameIsNeitherFollowedNorRemoved) {
    // Each would pass for a beacon of an ended process of this machine, which
    // is removed: through a link, the file it points to.
    const std::string gone = heartbeat(ended_pid(), station_machine(), 1);
    mkdir("elsewhere", 0755);
    write_file("elsewhere/precious", gone);
    ASSERT_EQ(symlink("elsewhere/precious", ".vexbench-beacon_0000000000000001"), 0);
    ASSERT_EQ(mkfifo(".vexbench-beacon_0000000000000002", 0644), 0);
    ASSERT_EQ(mkdir(".vexbench-beacon_0000000000000003", 0755), 0);
    write_file(".vexbench-beacon_0000000000000004", "not a heartbeat\n");
    // The data base file, whatever its name.
    write_file(".vexbench-beacon_0000000000000005", gone);
    write_file(".vexbench-beacon_short", gone);

    LockBeacon own(".");
    own.leave_alone(".vexbench-beacon_0000000000000005");
    ASSERT_TRUE(own.raise());
    EXPECT_EQ(own.look(stale_ns), BeaconLook::excluded);
    own.lower();
    EXPECT_EQ(read_file("elsewhere/precious"), gone);
    EXPECT_EQ(beacon_files(),
              (std::vector<std::string>{
                  ".vexbench-beacon_0000000000000001", ".vexbench-beacon_0000000000000002",
                  ".vexbench-beacon_0000000000000003", ".vexbench-beacon_0000000000000004",
                  ".vexbench-beacon_0000000000000005", ".vexbench-beacon_short"}));
    struct stat info;
    ASSERT_EQ(lstat(".vexbench-beacon_0000000000000001", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(LockBeaconTest, ABeaconIsANewFileOfItsOwnUnderANameNobodyHeld) {
    mkdir("elsewhere", 0755);
    write_file("elsewhere/target", "precious");
    ASSERT_EQ(symlink("elsewhere/target", ".vexbench-beacon_0123456789abcdef"), 0);
    set_random_parts_for_tests({"0123456789abcdef", "fedcba9876543210"});
    LockBeacon own(".");
    ASSERT_TRUE(own.raise());
    set_random_parts_for_tests({});
    EXPECT_EQ(std::string(own.path()), "./.vexbench-beacon_fedcba9876543210");
    const std::string contents = read_file(own.path());
    EXPECT_EQ(contents.rfind("vexbench lock beacon\nhost ", 0), 0u) << contents;
    EXPECT_NE(contents.find("\npid " + std::to_string(getpid()) + "\n"), std::string::npos);
    EXPECT_NE(contents.find("\nmachine " + station_machine() + "\n"), std::string::npos);
    EXPECT_NE(contents.find("\nbeat 00000000000000000001\n"), std::string::npos) << contents;
    own.renew();
    const std::string renewed = read_file(own.path());
    EXPECT_EQ(renewed.size(), contents.size());
    EXPECT_NE(renewed.find("\nbeat 00000000000000000002\n"), std::string::npos) << renewed;
    own.lower();
    EXPECT_EQ(read_file("elsewhere/target"), "precious");
    EXPECT_EQ(beacon_files(), (std::vector<std::string>{".vexbench-beacon_0123456789abcdef"}));
}

// A beacon of this very process that it no longer keeps was left when the
// client would not remove it: the next look removes it, and tries no lock.
TEST_F(LockBeaconTest, ABeaconThisProcessLeftBehindIsRemovedAtItsNextLook) {
    const std::string left = ".vexbench-beacon_0011223344556677";
    char text[512];
    std::snprintf(text, sizeof text,
                  "vexbench lock beacon\nhost %s\npid %ld\nmachine %s\nbeat %020llu\ntime "
                  "%020lld\nend\n",
                  station_host().c_str(), static_cast<long>(getpid()), station_machine().c_str(),
                  3ULL, 1700000000LL);
    write_file(left, text);
    LockBeacon own(".");
    ASSERT_TRUE(own.raise());
    EXPECT_EQ(own.look(stale_ns), BeaconLook::excluded);
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(own.lower());
    EXPECT_TRUE(beacon_files().empty());
}

}  // namespace
