// Reading a file that another station made in the shared directory: only a
// regular file at the name itself, whole and within its limit; a FIFO
// planted there answers at once instead of hanging the reader.
#include "platform/regular_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/test_support.h"

namespace {

// Ends the test program should an open wait for a FIFO's writer after all.
class Watchdog {
  public:
    Watchdog() { alarm(20); }
    ~Watchdog() { alarm(0); }
};

TEST(RegularFiles, AnotherStationsFileIsReadOnlyWhenARegularFileStandsAtTheName) {
    ScopedTempDir dir;
    const Watchdog watchdog;
    write_file("talk", "hello\nend\n");
    write_file("empty", "");
    write_file("large", std::string(101, 'x'));
    write_file("limit", std::string(100, 'x'));
    ASSERT_EQ(symlink("talk", "link"), 0);
    ASSERT_EQ(symlink("absent", "dangling"), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(mkdir("directory", 0755), 0);
    const struct {
        const char* name;
        int error;  // 0: read
        const char* contents;
    } cases[] = {
        {"talk", 0, "hello\nend\n"},
        {"empty", 0, ""},
        {"limit", 0, nullptr},
        {"large", EFBIG, nullptr},
        // Not even for reading does a link lead elsewhere.
        {"link", ELOOP, ""},
        {"dangling", ELOOP, ""},
        {"fifo", EINVAL, ""},
        {"directory", EISDIR, ""},
        {"/dev/zero", EINVAL, ""},
        {"missing", ENOENT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string contents = "before";
        errno = 0;
        EXPECT_EQ(read_regular_file(c.name, contents, 100), c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        }
        if (c.contents != nullptr) {
            EXPECT_EQ(contents, c.contents);
        }
    }
    EXPECT_FALSE(exists("absent"));
}

// A regular file's transfers block again unless the caller asked
// otherwise, and no descriptor reaches a program that a helper starts.
TEST(RegularFiles, TheOpenIsNonBlockingForItselfAloneAndClosedOnExec) {
    ScopedTempDir dir;
    write_file("file", "x");
    for (const int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK}) {
        const int file = open_regular_file("file", flags, false);
        ASSERT_GE(file, 0);
        EXPECT_EQ(fcntl(file, F_GETFL) & O_NONBLOCK, flags & O_NONBLOCK);
        EXPECT_EQ(fcntl(file, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        close(file);
    }
}

}  // namespace
