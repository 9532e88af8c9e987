// Binary file handles on real files in a fresh directory.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/faults.h"
#include "support/test_support.h"

namespace {

class FilesTest : public ::testing::Test {
  protected:
    FilesTest() { clear_faults(); }
    ~FilesTest() override { clear_faults(); }
    ScopedTempDir dir;
};

bool descriptor_open(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

struct OpenCase {
    const char* what;
    bool existing;  // "old data" is there beforehand
    unsigned flags;
    bool opens;
    const char* content_after;  // nullptr: no file
};

TEST_F(FilesTest, OpenCreatesTruncatesOrKeeps) {
    const unsigned rw = open_read_write | open_binary;
    const OpenCase cases[] = {
        {"missing, no create", false, rw, false, nullptr},
        {"missing, create", false, rw | open_create, true, ""},
        {"missing, create and truncate", false, rw | open_create | open_truncate, true, ""},
        {"existing, kept", true, rw, true, "old data"},
        {"existing, create keeps", true, rw | open_create, true, "old data"},
        {"existing, truncate", true, rw | open_truncate, true, ""},
        {"existing, create and truncate", true, rw | open_create | open_truncate, true, ""},
    };
    for (const OpenCase& c : cases) {
        delete_file("f");
        if (c.existing) write_file("f", "old data");
        const FileHandle handle = open_file("f", c.flags, Sharing::deny_none);
        EXPECT_EQ(handle >= 0, c.opens) << c.what;
        if (handle >= 0) {
            EXPECT_EQ(close_file(handle), 0) << c.what;
        }
        if (c.content_after == nullptr) {
            EXPECT_FALSE(exists("f")) << c.what;
        } else {
            EXPECT_EQ(read_file("f"), c.content_after) << c.what;
        }
    }
}

TEST_F(FilesTest, TransfersAtThePositionAndShortAtTheEnd) {
    const FileHandle handle = open_file("f", open_read_write | open_create, Sharing::compatibility);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(write_bytes(handle, "0123456789", 10), 10);
    EXPECT_EQ(seek_to(handle, 4), 4);
    char buffer[32] = {};
    EXPECT_EQ(read_bytes(handle, buffer, 16), 6);  // fewer at the end
    EXPECT_STREQ(buffer, "456789");
    EXPECT_EQ(read_bytes(handle, buffer, 16), 0);  // none beyond it
    EXPECT_EQ(seek_to(handle, 100), 100);
    EXPECT_EQ(read_bytes(handle, buffer, 16), 0);
    EXPECT_EQ(seek_to(handle, -1), -1);
    EXPECT_EQ(seek_to(handle, 2), 2);
    EXPECT_EQ(write_bytes(handle, "ab", 2), 2);  // overwrites in place
    EXPECT_EQ(write_bytes(handle, "", 0), 0);
    EXPECT_EQ(close_file(handle), 0);
    EXPECT_EQ(read_file("f"), "01ab456789");
    // Bytes pass unchanged, line ends and Ctrl-Z included.
    const std::string binary("\r\n\x1A\0\xFF", 5);
    const FileHandle again = open_file("f", open_read_write | open_truncate, Sharing::deny_none);
    EXPECT_EQ(write_bytes(again, binary.data(), 5), 5);
    EXPECT_EQ(close_file(again), 0);
    EXPECT_EQ(read_file("f"), binary);
}

TEST_F(FilesTest, FailuresGiveMinusOne) {
    char buffer[4];
    EXPECT_EQ(open_file("no/such/dir/f", open_read_write | open_create, Sharing::deny_none), -1);
    EXPECT_EQ(read_bytes(-1, buffer, 4), -1);
    EXPECT_EQ(write_bytes(-1, "abcd", 4), -1);
    EXPECT_EQ(seek_to(-1, 0), -1);
    EXPECT_EQ(close_file(-1), -1);
    EXPECT_EQ(duplicate_handle(-1), -1);
    EXPECT_EQ(delete_file("missing"), -1);
    // A handle opened for reading only refuses writes.
    write_file("r", "abc");
    const FileHandle reading = open_file("r", open_binary, Sharing::compatibility);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(write_bytes(reading, "x", 1), -1);
    EXPECT_EQ(close_file(reading), 0);
    EXPECT_EQ(read_file("r"), "abc");
}

TEST_F(FilesTest, ClosingADuplicateCommitsAndLeavesTheFirstHandleWhereItWas) {
    const FileHandle handle = open_file("f", open_read_write | open_create, Sharing::deny_none);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(write_bytes(handle, "abc", 3), 3);
    const FileHandle duplicate = duplicate_handle(handle);
    ASSERT_GE(duplicate, 0);
    EXPECT_NE(duplicate, handle);
    EXPECT_EQ(close_file(duplicate), 0);
    EXPECT_FALSE(descriptor_open(duplicate));
    EXPECT_EQ(file_size("f"), 3);
    // The first handle is still open, at position 3.
    EXPECT_EQ(write_bytes(handle, "d", 1), 1);
    EXPECT_EQ(seek_to(handle, 1), 1);
    char byte = 0;
    EXPECT_EQ(read_bytes(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 'b');
    // The duplicate shares the position: made now it reads on from there.
    const FileHandle second = duplicate_handle(handle);
    EXPECT_EQ(read_bytes(second, &byte, 1), 1);
    EXPECT_EQ(byte, 'c');
    EXPECT_EQ(close_file(second), 0);
    EXPECT_EQ(close_file(handle), 0);
    EXPECT_EQ(read_file("f"), "abcd");
}

// In a shared directory anyone may plant a link or a FIFO at a name the
// program writes. An open that can change the file never goes through a
// link at the name, and no open takes anything but a regular file (nor
// hangs on a FIFO without a peer); what the link points to stays as it was.
TEST_F(FilesTest, AnOpenThatCanChangeTheFileTakesOnlyARegularFileAtTheName) {
    write_file("target", "precious");
    ASSERT_EQ(symlink("target", "link"), 0);
    ASSERT_EQ(symlink("absent", "dangling"), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(mkdir("directory", 0755), 0);
    const unsigned rw = open_read_write | open_binary;
    const struct {
        const char* name;
        unsigned flags;
        int error;
    } cases[] = {
        {"link", rw, ELOOP},
        {"link", rw | open_create, ELOOP},
        {"link", rw | open_truncate, ELOOP},
        {"link", rw | open_create | open_new, EEXIST},
        {"dangling", rw | open_create, ELOOP},
        {"dangling", rw | open_create | open_truncate, ELOOP},
        {"fifo", rw, EINVAL},
        {"fifo", open_binary, EINVAL},  // not even for reading
        {"fifo", rw | open_create | open_truncate, EINVAL},
        {"directory", open_binary, EISDIR},
        {"/dev/null", rw, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        errno = 0;
        EXPECT_EQ(open_file(c.name, c.flags, Sharing::deny_none), -1);
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(read_file("target"), "precious");
    EXPECT_FALSE(exists("absent"));

    // Reading alone may follow the link; a regular file opens for its
    // transfers to wait as they always do.
    const FileHandle reading = open_file("link", open_binary, Sharing::deny_none);
    ASSERT_GE(reading, 0);
    char bytes[8];
    EXPECT_EQ(read_bytes(reading, bytes, 8), 8);
    EXPECT_EQ(fcntl(reading, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(close_file(reading), 0);
    const FileHandle writing = open_file("target", rw, Sharing::deny_none);
    ASSERT_GE(writing, 0);
    EXPECT_EQ(fcntl(writing, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(close_file(writing), 0);
}

TEST_F(FilesTest, DeleteAndExists) {
    EXPECT_FALSE(file_exists("f"));
    write_file("f", "x");
    EXPECT_TRUE(file_exists("f"));
    EXPECT_EQ(delete_file("f"), 0);
    EXPECT_FALSE(file_exists("f"));
    EXPECT_TRUE(file_exists("."));  // anything of that name counts
    ASSERT_EQ(symlink("nowhere", "link"), 0);
    EXPECT_TRUE(file_exists("link"));  // a dangling link still takes the name
}

TEST_F(FilesTest, TheLengthOfAnOpenFileFailsLikeASeek) {
    write_file("f", std::string(2560, 'x'));
    const FileHandle file = open_file("f", open_read_write | open_binary, Sharing::deny_none);
    ASSERT_GE(file, 0);
    EXPECT_EQ(file_length(file), 2560);
    // It follows the file, not the handle's position.
    ASSERT_EQ(truncate("f", 700), 0);
    seek_to(file, 100);
    EXPECT_EQ(file_length(file), 700);
    inject_faults({op_seek, 1, false, EIO});
    EXPECT_EQ(file_length(file), -1);
    EXPECT_EQ(injected_failures(), 1);
    clear_faults();
    EXPECT_EQ(close_file(file), 0);
    EXPECT_EQ(file_length(-1), -1);
}

}  // namespace
