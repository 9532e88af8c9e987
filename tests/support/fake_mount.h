// The fake file system of tests/tools/fake_lock_fs (every byte-range lock
// granted; cached reads, busy removals on request) mounted on a directory
// for one test, and unmounted at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Why the fake file system cannot be mounted on this machine ("built
// without libfuse3", "no /dev/fuse on this machine"); "" when it can.
std::string fake_file_system_missing();

class FakeMount {
  public:
    // `mode`: the fake's options that go before the directories
    // (--stale-reads ...); `fuse_options` go after them. Both directories
    // are made when missing.
    FakeMount(const std::string& backing, const std::string& mount, const std::string& mode = "",
              const std::string& fuse_options = "");
    ~FakeMount();
    FakeMount(const FakeMount&) = delete;
    FakeMount& operator=(const FakeMount&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string mount_;
    bool mounted_ = false;
};

// Skips the test where the fake file system cannot be mounted.
#define SKIP_WITHOUT_FAKE_FS()                                       \
    do {                                                             \
        const std::string fake_missing = fake_file_system_missing(); \
        if (!fake_missing.empty()) GTEST_SKIP() << fake_missing;     \
    } while (false)
