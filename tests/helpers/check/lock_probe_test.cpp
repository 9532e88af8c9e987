// The lock probe on file systems whose locks work, and the header lock hold.
#include "helpers/check/lock_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "support/fake_mount.h"
#include "support/test_support.h"

namespace {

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
        if (*base != '\0' && !exists(base)) continue;
        ScopedTempDir dir;
        std::string directory = dir.path();
        if (*base != '\0') {
            directory = std::string(base) + "/vexbench-probe-" + std::to_string(getpid());
            mkdir(directory.c_str(), 0700);
        }
        int status = -1;
        const std::string text = probe_text(directory, status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_NE(text.find("exclude each other."), std::string::npos) << text;
        // One station proves little: the verdict says so and names the real proof.
        EXPECT_NE(text.find("This proves exclusion within this station only"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\"vexbench-check locks --stations N\""), std::string::npos) << text;
        EXPECT_TRUE(directory_entries(directory).empty());
        if (*base != '\0') rmdir(directory.c_str());
    }
}

// Whatever was planted at the names the probe tries, it makes a new file of
// its own or none, and never writes through a link: the names come from a
// list the test gives, so that a link waits at each of them.
TEST(LockProbe, ALinkPlantedAtItsNameIsNeverWrittenThrough) {
    ScopedTempDir dir;
    write_file("precious", "keep this");
    const std::string prefix = ".vexbench-lock-probe-";
    const struct {
        const char* what;
        std::vector<std::string> planted;  // names with a link to "precious" (or to "absent")
        bool dangling;
        int status;
    } cases[] = {
        {"a link at the first name", {"one"}, false, 0},
        {"a dangling link at the first name", {"one"}, true, 0},
        {"links at the first three names", {"one", "two", "three"}, false, 0},
        {"links at every name tried", {"a", "b", "c", "d", "e", "f", "g", "h"}, false, 2},
        {"dangling links at every name tried", {"a", "b", "c", "d", "e", "f", "g", "h"}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : c.planted)
            ASSERT_EQ(symlink(c.dangling ? "absent" : "precious", (prefix + name).c_str()), 0);
        std::vector<std::string> parts = c.planted;
        parts.push_back("free");
        set_random_parts_for_tests(parts);
        int status = -1;
        const std::string text = probe_text(".", status);
        set_random_parts_for_tests({});
        EXPECT_EQ(status, c.status) << text;
        EXPECT_EQ(read_file("precious"), "keep this");
        EXPECT_FALSE(exists("absent")) << "a dangling link made its target";
        // The links stay where they were planted; the probe's own file is gone.
        std::vector<std::string> expected = {"precious"};
        for (const std::string& name : c.planted) expected.push_back(prefix + name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_entries("."), expected);
        for (const std::string& name : c.planted) {
            struct stat info;
            EXPECT_EQ(lstat((prefix + name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            unlink((prefix + name).c_str());
        }
    }
}

// The probe's name has a random part nobody can guess, new on every run.
TEST(LockProbe, ItsFileNameIsNewEachTime) {
    const std::string a = random_part(), b = random_part();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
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
    SKIP_WITHOUT_FAKE_FS();
    ScopedTempDir dir;
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    int status = -1;
    std::string text;
    {
        FakeMount fake(backing, mount);
        ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
        text = probe_text(mount, status);
    }
    EXPECT_EQ(status, 1) << text;
    EXPECT_NE(text.find("do NOT exclude"), std::string::npos) << text;
    EXPECT_NE(text.find("MUST BE REFUSED"), std::string::npos) << text;
    EXPECT_TRUE(directory_entries(backing).empty());
}

}  // namespace
