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
        EXPECT_TRUE(directory_entries(directory).empty());
        if (*base != '\0') rmdir(directory.c_str());
    }
}

TEST(LockProbe, AMissingDirectoryCannotBeProbed) {
    int status = -1;
    probe_text("/nonexistent-vexbench-directory", status);
    EXPECT_EQ(status, 2);
}

}  // namespace
