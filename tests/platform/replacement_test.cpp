// A file written beside its name and renamed into place: what it refuses to
// replace, the old file whole after any failure with nothing left beside
// it, and the names of the new file.
#include "platform/replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Sets or clears the immutable flag; false where the file system or the
// user cannot.
bool set_immutable(const char* name, bool on) {
    const int file = open(name, O_RDONLY | O_NONBLOCK);
    if (file < 0) return false;
    int flags = 0;
    bool done = ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(file);
    return done;
}

bool make_socket(const char* name) {
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
    const bool bound = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(sock);
    return bound;
}

// Names whose last component is no file, a socket, and a file this user may
// not write (read-only for a user, immutable for root): the rename would
// replace the last two all the same, so nothing is begun for any of them.
TEST(Replacement, RefusesANameItMayNotReplace) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_TRUE(make_socket("socket"));
    write_file("locked", "theirs");
    const bool root = geteuid() == 0;
    const bool locked = root ? set_immutable("locked", true) : chmod("locked", 0444) == 0;
    const struct {
        const char* name;
        int error;
    } cases[] = {
        {".", EISDIR},      {"..", EISDIR},     {"sub/", EISDIR},
        {"sub/..", EISDIR}, {"socket", EINVAL}, {"locked", root ? EPERM : EACCES},
    };
    const std::vector<std::string> before = directory_entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "locked" && !locked) continue;
        Replacement replacement;
        errno = 0;
        EXPECT_FALSE(replacement.begin(c.name));
        EXPECT_EQ(errno, c.error);
        EXPECT_STREQ(replacement.failed_step(), "replace it");
        EXPECT_EQ(replacement.descriptor(), -1);
    }
    if (locked && root) set_immutable("locked", false);
    EXPECT_EQ(read_file("locked"), "theirs");
    EXPECT_EQ(directory_entries(), before);
    EXPECT_TRUE(directory_entries("sub").empty());
}

// The file size limit makes a write fail for real: SIGXFSZ, ignored, gives EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previous_action_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_action_);
    }

  private:
    rlimit previous_ = {};
    sighandler_t previous_action_ = SIG_DFL;
};

// Whatever step fails, the old file stays whole at its name and the new one
// goes; the failing step is named.
TEST(Replacement, AReplacementThatFailsLeavesTheOldFileWhole) {
    const std::string contents(4096, 'n');
    const struct {
        const char* what;
        bool (*replace)(const std::string& contents);  // false: not as expected
    } cases[] = {
        {"abandoned",
         [](const std::string& bytes) {
             Replacement replacement;
             bool done =
                 replacement.begin("setup") && replacement.write(bytes.data(), bytes.size());
             replacement.abandon();
             return done && !replacement.put_in_place() && errno == EBADF;
         }},
        {"never put in place",
         [](const std::string& bytes) {
             Replacement replacement;
             return replacement.begin("setup") && replacement.write(bytes.data(), bytes.size());
         }},
        {"a write beyond the file size limit",
         [](const std::string& bytes) {
             Replacement replacement;
             const FileSizeLimit limit(1000);
             return replacement.begin("setup") && !replacement.write(bytes.data(), bytes.size()) &&
                    errno == EFBIG && std::string(replacement.failed_step()) == "write";
         }},
        {"the new file taken away before the rename",
         [](const std::string& bytes) {
             Replacement replacement;
             if (!replacement.begin("setup") || !replacement.write(bytes.data(), bytes.size()))
                 return false;
             for (const std::string& name : directory_entries())
                 if (name != "setup") unlink(name.c_str());
             return !replacement.put_in_place() && errno == ENOENT &&
                    std::string(replacement.failed_step()) == "rename into place";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        write_file("setup", "old contents");
        EXPECT_TRUE(c.replace(contents));
        EXPECT_EQ(read_file("setup"), "old contents");
        EXPECT_EQ(directory_entries(), (std::vector<std::string>{"setup"}));
    }
}

// The new file is hidden beside the name (its start cut so that a name of
// the longest length still has room for it), or named as the caller asks;
// once in place the name holds it, as put_in_place tells.
TEST(Replacement, TheNewFileLiesBesideTheNameAndTakesItsPlace) {
    const std::string longest(255, 'L');
    const struct {
        std::string name;
        std::string directory, prefix;  // empty: the usual name beside it
        std::string expected_start;
    } cases[] = {
        {"setup", "", "", ".setup."},
        {longest, "", "", "." + longest.substr(0, 200) + "."},
        {"sub/result", "", "", "sub/.result."},
        {"sub/.meet_hello_1", "sub", ".meet_part_", "sub/.meet_part_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_start);
        ScopedTempDir dir;
        ASSERT_EQ(mkdir("sub", 0755), 0);
        Replacement replacement;
        ASSERT_TRUE(c.directory.empty() ? replacement.begin(c.name)
                                        : replacement.begin(c.name, c.directory, c.prefix));
        const size_t slash = c.expected_start.rfind('/');
        const std::string directory =
            slash == std::string::npos ? "." : c.expected_start.substr(0, slash);
        const std::string start = c.expected_start.substr(slash + 1);
        std::vector<std::string> beside;
        for (const std::string& name : directory_entries(directory))
            if (name != "sub") beside.push_back(name);
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_EQ(beside[0].rfind(start, 0), 0u) << beside[0];
        EXPECT_EQ(beside[0].size(), start.size() + 16) << beside[0];
        ASSERT_TRUE(replacement.write("new", 3));
        FileIdentity placed;
        ASSERT_TRUE(replacement.put_in_place(&placed));
        EXPECT_EQ(read_file(c.name), "new");
        struct stat info;
        ASSERT_EQ(stat(c.name.c_str(), &info), 0);
        EXPECT_EQ(info.st_ino, placed.inode);
        EXPECT_EQ(info.st_dev, placed.device);
        // Nothing but the name is left of it.
        EXPECT_EQ(directory_entries(directory).size(), directory == "." ? 2u : 1u);
    }
}

}  // namespace
