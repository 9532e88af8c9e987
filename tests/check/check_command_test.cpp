// vexbench-check as an operator runs it: its exit statuses and the lock hold.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "database/data_base_build.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "support/test_support.h"

namespace {

// Runs the real vexbench-check program against files a test has just built and judges it by exit
// status and printed text. run() goes through the shell and sends both output streams to out.txt,
// which the next call overwrites, so a test reads that file before running again. The second test
// forks instead, because the program must still be holding its lock while the test tries for the
// same bytes.
int run(const std::string& arguments) {
    const int status = std::system((std::string(VEXBENCH_CHECK_BINARY) + " " + arguments + " >out.txt 2>&1").c_str());
    // std::system returns a wait status that has to be unpacked; a run ended by a signal gives -1,
    // which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CheckCommand : public StationTest {};

TEST_F(CheckCommand, ExitStatusesTellSoundDamagedAndUnreadable) {
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(read_file("out.txt").find("Usage: vexbench-check db [INDEX DATA]"), std::string::npos);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("frobnicate"), 2);
    EXPECT_EQ(run("db ONLY.IDX"), 2);
    EXPECT_EQ(run("db"), 2);  // no data base here yet
    EXPECT_NE(read_file("out.txt").find("cannot read VEXBENCH.IDX"), std::string::npos);

    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 3), 0);
    EXPECT_EQ(run("db"), 0);
    const std::string summary = read_file("out.txt");
    EXPECT_NE(summary.find("Verdict: sound"), std::string::npos) << summary;
    EXPECT_NE(summary.find("76"), std::string::npos) << summary;   // nodes
    EXPECT_NE(summary.find("527"), std::string::npos) << summary;  // records

    std::string data = read_file("VEXBENCH.DAT");
    // Record 3 starts at 3 * 148 = 444, the offset the report must name; the changed byte lies 25
    // bytes into it.
    data[148 * 3 + 25] = '?';
    write_file("VEXBENCH.DAT", data);
    EXPECT_EQ(run("db VEXBENCH.IDX VEXBENCH.DAT"), 1);
    EXPECT_NE(read_file("out.txt").find("DAMAGE: record 3 at 444"), std::string::npos) << read_file("out.txt");
}

TEST_F(CheckCommand, HoldKeepsTheHeaderLockForItsSeconds) {
    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        execl(VEXBENCH_CHECK_BINARY, VEXBENCH_CHECK_BINARY, "locks", "--hold", "2", dir.path().c_str(),
              static_cast<char*>(nullptr));
        // Reached when execl fails: the child ends at once and does not go on running the test as
        // a second copy.
        _exit(127);
    }
    const FileHandle index = open_file("VEXBENCH.IDX", open_read_write | open_binary, Sharing::deny_none);
    ASSERT_GE(index, 0);
    // Wait until the holder has the lock, then see it refused to this station.
    int answer = 0;
    for (int tries = 0; tries < 100 && answer == 0; ++tries) {
        seek_to(index, 0);
        answer = try_lock_region(index, 4);
        if (answer == 0) {
            // A lock won here is given back before the sleep, or the holder could not get it.
            seek_to(index, 0);
            unlock_region(index, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(answer, 1) << "the header lock was never held";
    int status = 0;
    // The hold is over once the holder has exited, so the lock tried below must be free.
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    seek_to(index, 0);
    EXPECT_EQ(try_lock_region(index, 4), 0) << "the header lock was not released";
    close_file(index);
}

}  // namespace
