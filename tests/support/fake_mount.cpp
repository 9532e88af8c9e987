/*
 * Mounts a fake file system through an external FUSE program for as long as a FakeMount object
 * lives, and reports why that cannot be done where support is absent.
 */
#include "support/fake_mount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* fake_program() {
#ifdef VEXBENCH_FAKE_LOCK_FS
    return VEXBENCH_FAKE_LOCK_FS;
#else
    return nullptr;
#endif
}

}  // namespace

std::string fake_file_system_missing() {
    if (fake_program() == nullptr) return "built without libfuse3";
    if (access("/dev/fuse", F_OK) != 0) return "no /dev/fuse on this machine";
    return "";
}

FakeMount::FakeMount(const std::string& backing, const std::string& mount, const std::string& mode,
                     const std::string& fuse_options)
    : mount_(mount) {
    // Also keeps a null fake_program() from reaching std::string below.
    if (!fake_file_system_missing().empty()) return;
    // The results are ignored, so directories that already exist will do.
    mkdir(backing.c_str(), 0700);
    mkdir(mount.c_str(), 0700);
    const std::string start = std::string(fake_program()) + " " + mode + " " + backing + " " +
                              mount + " " + fuse_options + " 2>&1";
    // fuse_main returns once the mount is in place and the daemon is in the background.
    mounted_ = std::system(start.c_str()) == 0;
}

FakeMount::~FakeMount() {
    if (!mounted_) return;
    // Falls back to umount when fusermount3 fails or is not installed.
    const std::string unmount = "fusermount3 -u " + mount_ + " 2>/dev/null || umount " + mount_;
    EXPECT_EQ(std::system(unmount.c_str()), 0);
}
