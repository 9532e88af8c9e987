// vexbench-check as an operator runs it: its command line, its exit
// statuses, the files it refuses and the lock hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "database/data_base_build.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

// The program with the arguments (a shell word list); its standard output
// and standard error land in out.txt and err.txt. A program that hangs is
// stopped after a minute and counts as status 124.
int run(const std::string& arguments) {
    const std::string command = "timeout 60 " + std::string(VEXBENCH_CHECK_BINARY) + " " +
                                arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CheckCommand : public StationTest {};

TEST_F(CheckCommand, TheCommandLineAsATable) {
    mkdir("-dir", 0755);  // a directory whose name looks like an option
    const std::string usage = "Usage: vexbench-check db [INDEX DATA]";
    const struct {
        const char* arguments;
        int status;
        const char* out;  // a text standard output holds, "" for none at all
        const char* err;  // a text standard error holds, "" for none at all
    } cases[] = {
        {"--help", 0, usage.c_str(), ""},
        {"-h", 0, "coherence --stations N [--timeout SECONDS] [DIR]", ""},
        {"locks --help", 0, "locks --stations N [--timeout SECONDS] [DIR]", ""},
        {"coherence -h", 0, usage.c_str(), ""},
        {"", 2, "", "say db, locks or coherence"},
        {"frobnicate", 2, "", "unknown command frobnicate"},
        {"--frob", 2, "", "unknown option --frob"},
        {"-x locks", 2, "", "unknown option -x"},
        {"--hold 3 locks", 2, "", "--hold goes after a command"},
        {"db ONLY.IDX", 2, "", "db takes no names or both"},
        {"db A B C", 2, "", "db takes no names or both"},
        {"db --stations 2", 2, "", "--stations does not go with db"},
        {"db --frob", 2, "", "unknown option --frob"},
        {"locks a b", 2, "", "locks takes one directory"},
        {"locks --hold", 2, "", "--hold needs a value"},
        {"locks --hold=abc", 2, "", "--hold needs a number from 0 to 86400"},
        {"locks --hold 86401", 2, "", "--hold needs a number from 0 to 86400"},
        {"locks --hold -1", 2, "", "--hold needs a number from 0 to 86400"},
        {"locks --stations", 2, "", "--stations needs a value"},
        {"locks --stations 1", 2, "", "--stations needs a number from 2 to 32"},
        {"locks --stations=33", 2, "", "from 2 to 32"},
        {"locks --stations 2x", 2, "", "from 2 to 32"},
        {"locks --stations 2 --hold 3", 2, "", "--hold does not go with --stations"},
        {"locks --timeout 5", 2, "", "--timeout goes with --stations"},
        {"locks --stations 2 --timeout 0", 2, "", "--timeout needs a number from 1 to 86400"},
        {"locks --stations 2 --timeout=86401", 2, "", "--timeout needs a number"},
        {"coherence", 2, "", "coherence needs --stations N"},
        {"coherence --stations 1", 2, "", "from 2 to 32"},
        {"coherence --hold 1 --stations 2", 2, "", "--hold does not go with coherence"},
        {"coherence --stations 2 a b", 2, "", "coherence takes one directory"},
        {"locks -dir", 2, "", "unknown option -d"},
        // "--" ends the options; the options may also follow the directory.
        {"locks -- -dir", 0, "Probing byte-range locks in -dir", ""},
        {"locks . --hold=0", 2, "Cannot open ./VEXBENCH.IDX", ""},  // no data base here
        {"locks --hold 0 -- -dir", 2, "Cannot open -dir/VEXBENCH.IDX", ""},
        {"locks missing-dir", 2, "Cannot make a probe file in missing-dir", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), c.status);
        const std::string out = read_file("out.txt"), err = read_file("err.txt");
        if (*c.out == '\0') {
            EXPECT_EQ(out, "");
        }
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        if (*c.err == '\0') {
            EXPECT_EQ(err, "");
        }
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // A wrong command line gets the usage message on standard error.
        if (c.status == 2 && *c.out == '\0') {
            EXPECT_NE(err.find(usage), std::string::npos) << err;
            EXPECT_NE(err.find("Try 'vexbench-check --help' for more."), std::string::npos) << err;
        }
    }
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(read_file("out.txt"), std::string("vexbench-check ") + program_version() + "\n");
    EXPECT_EQ(run("locks --version"), 0);
    EXPECT_EQ(read_file("out.txt"), std::string("vexbench-check ") + program_version() + "\n");
    EXPECT_EQ(directory_entries("-dir").size(), 0u) << "the probe left its file";
}

TEST_F(CheckCommand, ExitStatusesTellSoundDamagedAndUnreadable) {
    EXPECT_EQ(run("db"), 2);  // no data base here yet
    EXPECT_NE(read_file("err.txt").find("cannot read VEXBENCH.IDX"), std::string::npos);

    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 3), 0);
    EXPECT_EQ(run("db"), 0);
    const std::string summary = read_file("out.txt");
    EXPECT_NE(summary.find("Verdict: sound"), std::string::npos) << summary;
    EXPECT_NE(summary.find("76"), std::string::npos) << summary;   // nodes
    EXPECT_NE(summary.find("527"), std::string::npos) << summary;  // records

    std::string data = read_file("VEXBENCH.DAT");
    data[148 * 3 + 25] = '?';
    write_file("VEXBENCH.DAT", data);
    EXPECT_EQ(run("db VEXBENCH.IDX VEXBENCH.DAT"), 1);
    EXPECT_NE(read_file("out.txt").find("DAMAGE: record 3 at 444"), std::string::npos)
        << read_file("out.txt");
}

// What is no regular file is refused at once, a FIFO included (opened as a
// file, it would wait for a writer that never comes); a link to the files
// is followed.
TEST_F(CheckCommand, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(mkdir("directory", 0755), 0);
    ASSERT_EQ(symlink("VEXBENCH.IDX", "index-link"), 0);
    ASSERT_EQ(symlink("fifo", "fifo-link"), 0);
    const struct {
        const char* arguments;
        int status;
        const char* err;
    } cases[] = {
        {"db fifo VEXBENCH.DAT", 2, "cannot read fifo: a FIFO, not a regular file"},
        {"db VEXBENCH.IDX fifo", 2, "cannot read fifo: a FIFO, not a regular file"},
        {"db fifo-link VEXBENCH.DAT", 2, "cannot read fifo-link: a FIFO, not a regular file"},
        {"db directory VEXBENCH.DAT", 2, "cannot read directory: a directory, not a regular file"},
        {"db VEXBENCH.IDX /dev/null", 2,
         "cannot read /dev/null: a character device, not a regular file"},
        {"db index-link VEXBENCH.DAT", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), c.status);
        const std::string err = read_file("err.txt");
        if (*c.err == '\0') {
            EXPECT_EQ(err, "");
        }
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

// Both forms of a build that stopped: the header written first still holds
// the empty tree, or the header holds its totals and a file is shorter.
TEST_F(CheckCommand, AnUnfinishedBuildIsSaidSoRatherThanListedAsDamage) {
    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 3), 0);
    const std::string index = read_file("VEXBENCH.IDX"), data = read_file("VEXBENCH.DAT");
    std::string empty_tree(256, '\0');
    empty_tree[17] = 1;  // next_node_offset 256, as the build writes it first
    const struct {
        const char* what;
        std::string index, data;
        const char* reason;
    } cases[] = {
        {"the empty tree", empty_tree + index.substr(256, 20 * 256), data.substr(0, 3000),
         "the header of VEXBENCH.IDX still holds the empty tree"},
        {"a short index", index.substr(0, index.size() - 256), data,
         "VEXBENCH.IDX holds 19456 bytes of the 19712 that its header's totals make"},
        {"a short data file", index, data.substr(0, 148 * 100),
         "VEXBENCH.DAT holds 14800 bytes of the 77996 that the header's totals make"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("VEXBENCH.IDX", c.index);
        write_file("VEXBENCH.DAT", c.data);
        EXPECT_EQ(run("db"), 1);
        const std::string out = read_file("out.txt");
        EXPECT_NE(out.find(std::string("Verdict: the build did not finish (") + c.reason +
                           "); build the data base again."),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("DAMAGE"), std::string::npos) << out;
    }
}

TEST_F(CheckCommand, HoldKeepsTheHeaderLockForItsSeconds) {
    screen->push_key(' ');
    ASSERT_EQ(build_data_base("VEXBENCH.IDX", "VEXBENCH.DAT", 2), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        execl(VEXBENCH_CHECK_BINARY, VEXBENCH_CHECK_BINARY, "locks", "--hold", "2",
              dir.path().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const FileHandle index =
        open_file("VEXBENCH.IDX", open_read_write | open_binary, Sharing::deny_none);
    ASSERT_GE(index, 0);
    // Wait until the holder has the lock, then see it refused to this station.
    int answer = 0;
    for (int tries = 0; tries < 100 && answer == 0; ++tries) {
        seek_to(index, 0);
        answer = try_lock_region(index, 4);
        if (answer == 0) {
            seek_to(index, 0);
            unlock_region(index, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(answer, 1) << "the header lock was never held";
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    seek_to(index, 0);
    EXPECT_EQ(try_lock_region(index, 4), 0) << "the header lock was not released";
    close_file(index);
}

}  // namespace
