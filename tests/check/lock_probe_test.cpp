// The lock probe on file systems whose locks work, and the header lock hold.
#include "check/lock_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

// Runs the lock probe on a directory and compares its status and text with how locks behave there:
// 0 where they exclude each other, 1 where every lock is granted, 2 where the directory does not
// exist. probe_text catches the output in a memory stream, closes it so that the text is complete,
// copies it and frees the buffer. The tests on existing directories also check that the probe left
// no files behind.
std::string probe_text(const std::string& directory, int& status) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    status = probe_locks(directory.c_str(), out);
    std::fclose(out);
    std::string result(text, length);
    free(text);
    return result;
}

TEST(LockProbe, SaysYesOnTheLocalDiskAndOnTmpfsAndLeavesNothing) {
    for (const char* base : {"", "/dev/shm"}) {
        SCOPED_TRACE(base);
        // A machine without this directory passes over the round and the test still counts as
        // passed.
        if (*base != '\0' && !exists(base)) continue;
        ScopedTempDir dir;
        std::string directory = dir.path();
        if (*base != '\0') {
            // The process id keeps test runs going on at the same time out of each other's
            // directory.
            directory = std::string(base) + "/vexbench-probe-" + std::to_string(getpid());
            mkdir(directory.c_str(), 0700);
        }
        int status = -1;
        const std::string text = probe_text(directory, status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_NE(text.find("exclude each other."), std::string::npos) << text;
        EXPECT_TRUE(directory_entries(directory).empty());
        // rmdir removes an empty directory only, so files left by the probe would keep it in
        // place.
        if (*base != '\0') rmdir(directory.c_str());
    }
}

TEST(LockProbe, AMissingDirectoryCannotBeProbed) {
    int status = -1;
    probe_text("/nonexistent-vexbench-directory", status);
    EXPECT_EQ(status, 2);
}

}  // namespace

namespace {

// The probe on a file system that grants every lock must say no.
TEST(LockProbe, SaysNoWhereEveryLockIsGranted) {
#ifndef VEXBENCH_FAKE_LOCK_FS
    GTEST_SKIP() << "built without libfuse3";
#else
    if (!exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse on this machine";
    ScopedTempDir dir;
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    mkdir(backing.c_str(), 0700);
    mkdir(mount.c_str(), 0700);
    const std::string start = std::string(VEXBENCH_FAKE_LOCK_FS) + " " + backing + " " + mount + " 2>&1";
    ASSERT_EQ(std::system(start.c_str()), 0) << "cannot mount the fake file system";
    // fuse_main returns once the mount is in place and the daemon is in the background.
    int status = -1;
    const std::string text = probe_text(mount, status);
    // The shell turns to umount when fusermount3 fails or is not installed.
    const std::string unmount = "fusermount3 -u " + mount + " 2>/dev/null || umount " + mount;
    // Unmounting comes before the results are judged; the probe's text is already copied by then.
    EXPECT_EQ(std::system(unmount.c_str()), 0);
    EXPECT_EQ(status, 1) << text;
    EXPECT_NE(text.find("do NOT exclude"), std::string::npos) << text;
    EXPECT_NE(text.find("MUST BE REFUSED"), std::string::npos) << text;
    // With the mount gone, the directory behind it shows whether the probe's files were really
    // deleted.
    EXPECT_TRUE(directory_entries(backing).empty());
#endif
}

}  // namespace
