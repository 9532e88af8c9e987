// Byte-range locks: between two opens of one process, between processes, and
// the retrying request.
#include "platform/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

// Makes the lock's waits instant and records them; `on_sleep` lets a test act
// while the lock waits (release the range, say).
class RecordingClock : public Clock {
  public:
    int32_t now() override { return seconds; }
    TimeOfDay time_of_day() override { return {}; }
    void sleep_hundredths(int hundredths) override {
        sleeps.push_back(hundredths);
        seconds += hundredths / 100;
        if (on_sleep) on_sleep(static_cast<int>(sleeps.size()));
    }
    int32_t seconds = 1000;
    std::vector<int> sleeps;
    std::function<void(int)> on_sleep;
};

class LocksTest : public ::testing::Test {
  protected:
    LocksTest() {
        clear_faults();
        write_file("shared", std::string(1000, '.'));
        first = open_file("shared", open_read_write | open_binary, Sharing::deny_none);
        second = open_file("shared", open_read_write | open_binary, Sharing::deny_none);
    }
    ~LocksTest() override {
        set_clock(nullptr);
        clear_faults();
        close_file(first);
        close_file(second);
    }
    // A probe from the second handle at an offset.
    int probe(int32_t offset, int32_t length) {
        seek_to(second, offset);
        return try_lock_region(second, length);
    }
    void release_probe(int32_t offset, int32_t length) {
        seek_to(second, offset);
        unlock_region(second, length);
    }
    ScopedTempDir dir;
    FileHandle first = -1, second = -1;
};

TEST_F(LocksTest, TwoOpensOfOneProcessConflictAtTheCurrentPosition) {
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    seek_to(first, 100);
    ASSERT_EQ(lock_region(first, 10), 0);  // bytes 100 to 109
    struct Probe {
        int32_t offset, length;
        int result;
    };
    const Probe probes[] = {
        {100, 10, 1}, {105, 1, 1}, {109, 1, 1}, {90, 11, 1},
        {0, 1000, 1}, {110, 5, 0}, {90, 10, 0}, {0, 1, 0},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(probe(p.offset, p.length), p.result) << p.offset << "+" << p.length;
        if (p.result == 0) release_probe(p.offset, p.length);
    }
    // The position did not move the lock: unlocking at the same position and
    // length releases exactly it.
    seek_to(first, 100);
    EXPECT_EQ(unlock_region(first, 10), 0);
    EXPECT_EQ(probe(100, 10), 0);
}

TEST_F(LocksTest, ADuplicateSharesTheLockAndItsCloseKeepsIt) {
    seek_to(first, 0);
    ASSERT_EQ(lock_region(first, 50), 0);
    const FileHandle duplicate = duplicate_handle(first);
    ASSERT_GE(duplicate, 0);
    seek_to(duplicate, 10);
    EXPECT_EQ(try_lock_region(duplicate, 5), 0);  // its own open file's lock
    seek_to(duplicate, 10);
    EXPECT_EQ(unlock_region(duplicate, 5), 0);
    seek_to(first, 0);
    EXPECT_EQ(lock_region(first, 50), 0);
    EXPECT_EQ(close_file(duplicate), 0);  // the commit
    EXPECT_EQ(probe(0, 50), 1);           // still held
    seek_to(first, 0);
    EXPECT_EQ(unlock_region(first, 50), 0);
    EXPECT_EQ(probe(0, 50), 0);
}

TEST_F(LocksTest, ARangeHeldElsewhereIsAskedElevenTimesOverTenWaits) {
    RecordingClock clock;
    set_clock(&clock);
    ASSERT_EQ(probe(200, 20), 0);
    inject_faults({op_lock, 0, false, 0});  // count the requests only
    seek_to(first, 210);
    errno = 0;
    EXPECT_EQ(lock_region(first, 4), -1);
    EXPECT_EQ(counted_file_calls(), 11);
    EXPECT_EQ(clock.sleeps, std::vector<int>(10, 100));
    // A failed lock holds nothing.
    release_probe(200, 20);
    EXPECT_EQ(probe(200, 20), 0);
}

TEST_F(LocksTest, ARangeReleasedDuringTheWaitsIsGrantedOnARetry) {
    RecordingClock clock;
    set_clock(&clock);
    ASSERT_EQ(probe(200, 20), 0);
    clock.on_sleep = [this](int waits) {
        if (waits == 3) release_probe(200, 20);
    };
    inject_faults({op_lock, 0, false, 0});
    seek_to(first, 200);
    EXPECT_EQ(lock_region(first, 20), 0);
    EXPECT_EQ(clock.sleeps.size(), 3u);
    EXPECT_EQ(counted_file_calls(), 4);  // the request and three retries
    EXPECT_EQ(probe(200, 20), 1);
}

struct UnavailableCase {
    const char* what;
    int error;
};

TEST_F(LocksTest, LockingNotAvailableGivesMinusOneAtOnce) {
    RecordingClock clock;
    set_clock(&clock);
    const UnavailableCase cases[] = {
        {"ENOLCK", ENOLCK}, {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP},
        {"ENOSYS", ENOSYS}, {"EBADF", EBADF},   {"EIO", EIO},
    };
    for (const UnavailableCase& c : cases) {
        inject_faults({op_lock, 1, true, c.error});
        EXPECT_EQ(lock_region(first, 10), -1) << c.what;
        EXPECT_EQ(counted_file_calls(), 1) << c.what;
        EXPECT_EQ(try_lock_region(first, 10), -1) << c.what;
    }
    clear_faults();
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(lock_region(-1, 10), -1);
    EXPECT_EQ(unlock_region(-1, 10), -1);
    // No length, or a negative one, names no range: refused, nothing locked.
    EXPECT_EQ(lock_region(first, 0), -1);
    EXPECT_EQ(lock_region(first, -5), -1);
    EXPECT_EQ(probe(0, 1000), 0);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LocksTest, RefusedAsHeldElsewhereItWaitsAndRetries) {
    RecordingClock clock;
    set_clock(&clock);
    // A server answering "held" (EAGAIN or EACCES) once, then granting; then always.
    for (int error : {EAGAIN, EACCES}) {
        clock.sleeps.clear();
        inject_faults({op_lock, 1, false, error});
        EXPECT_EQ(lock_region(first, 10), 0);
        EXPECT_EQ(clock.sleeps.size(), 1u);
        EXPECT_EQ(unlock_region(first, 10), 0);
        inject_faults({op_lock, 1, true, error});
        EXPECT_EQ(lock_region(first, 10), -1);
        EXPECT_EQ(counted_file_calls(), 11);
    }
}

// Another station: a child process that takes an OFD lock on its own open of
// the file, reports it through a pipe, and holds it until it has slept
// `hold_seconds` or, with 0, until the parent closes the pipe.
class LockingStation {
  public:
    LockingStation(int32_t offset, int32_t length, int hold_seconds) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open("shared", O_RDWR);
            struct flock range = {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = offset;
            range.l_len = length;
            const char answer = fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) == 0 ? 'L' : 'F';
            if (write(ready[1], &answer, 1) != 1) _exit(2);
            if (hold_seconds > 0) {
                sleep(static_cast<unsigned>(hold_seconds));
            } else {
                char ignored;
                while (read(release[0], &ignored, 1) > 0) {
                }
            }
            _exit(0);  // the exit releases the lock
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char answer = 0;
        locked_ = read(ready[0], &answer, 1) == 1 && answer == 'L';
        close(ready[0]);
    }
    ~LockingStation() {
        if (release_ >= 0) close(release_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST_F(LocksTest, ALockHeldByAnotherProcessForThreeSecondsIsGrantedAfterRetries) {
    LockingStation station(300, 50, 3);
    ASSERT_TRUE(station.locked());
    inject_faults({op_lock, 0, false, 0});
    seek_to(first, 320);
    EXPECT_EQ(lock_region(first, 10), 0);  // the system clock really waits
    const long requests = counted_file_calls();
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 11);
    RecordProperty("lock_requests", static_cast<int>(requests));
    seek_to(first, 320);
    EXPECT_EQ(unlock_region(first, 10), 0);
}

TEST_F(LocksTest, ALockHeldByAnotherProcessLongerThanTheRetriesIsRefused) {
    LockingStation station(300, 50, 0);
    ASSERT_TRUE(station.locked());
    EXPECT_EQ(probe(349, 1), 1);
    EXPECT_EQ(probe(350, 1), 0);
    release_probe(350, 1);
    inject_faults({op_lock, 0, false, 0});
    seek_to(first, 300);
    EXPECT_EQ(lock_region(first, 50), -1);  // about ten seconds of real waits
    EXPECT_EQ(counted_file_calls(), 11);
}

}  // namespace
