// The mount that holds a path, from mount tables written for the test over
// real directories of its own, and from this process's own table.
#include "platform/mount_info.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace {

// The test's mount table in place of the process's, for its lifetime.
class ScopedMountTable {
  public:
    // The name is relative, so the table lands in the current directory. A test that uses this
    // declares its ScopedTempDir first.
    explicit ScopedMountTable(const std::string& text) {
        write_file("MOUNTINFO", text);
        set_mount_table_for_tests("MOUNTINFO");
    }
    ~ScopedMountTable() { set_mount_table_for_tests(nullptr); }
};

// Mount points in a table are absolute and free of links, so the test's own directory must be
// resolved before it is written into one. An empty text means that the path could not be resolved.
std::string real_path_of(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

// Joining the four fields lets one comparison check them all. A cleared mount reads "|||".
std::string described(const MountInfo& mount) {
    return mount.type + "|" + mount.source + "|" + mount.options + "|" + mount.mount_point;
}

TEST(MountInfo, TheLongestMountAboveThePathByWholeComponentsTheLastOnTop) {
    ScopedTempDir dir;
    // The directories must really exist because paths such as "share/deep/.." are resolved on
    // disk. "share" comes before "share/deep", as mkdir creates no parents.
    for (const char* name : {"share", "shared", "share/deep", "two words"})
        ASSERT_EQ(mkdir(name, 0755), 0) << name;
    const std::string top = real_path_of(".");
    // The fifth field is the mount point, and type, source and options follow the lone dash.
    // Blanks inside a field are written as \040.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "30 22 0:40 / " +
        top +
        "/share rw,relatime shared:7 master:2 - nfs4 srv:/export "
        "rw,vers=4.2,rsize=1048576,wsize=1048576\n"
        // Stacked on the same point: the later one is on top.
        "31 30 0:41 / " +
        top +
        "/share rw - cifs //srv/share rw,vers=3.1.1\n"
        "32 22 0:42 / " +
        top +
        "/shar rw - tmpfs tmpfs rw\n"
        "33 22 0:43 / " +
        top +
        "/two\\040words rw - fuse.sshfs user@srv:/a\\040b rw,user_id=0\n"
        "a broken line\n"
        "34 22 0:44 / " +
        top + "/shared rw - tmpfs\n";
    ScopedMountTable mounts(table);
    const struct {
        const char* path;
        const char* mount;
    } cases[] = {
        {"share", "cifs|//srv/share|rw,vers=3.1.1|{top}/share"},
        {"share/deep", "cifs|//srv/share|rw,vers=3.1.1|{top}/share"},
        {"share/deep/..", "cifs|//srv/share|rw,vers=3.1.1|{top}/share"},
        // /shar is no component of /shared, and a line without a source is
        // no mount.
        {"shared", "ext4|/dev/sda1|rw,errors=remount-ro|/"},
        {"two words", "fuse.sshfs|user@srv:/a b|rw,user_id=0|{top}/two words"},
        {".", "ext4|/dev/sda1|rw,errors=remount-ro|/"},
    };
    for (const auto& c : cases) {
        std::string expected = c.mount;
        // The temporary directory's path is known only at run time, so the rows carry a mark for
        // it. Rows that expect the root have no mark and stay as they are.
        const size_t at = expected.find("{top}");
        if (at != std::string::npos) expected.replace(at, 5, top);
        MountInfo mount;
        EXPECT_TRUE(mount_of(c.path, mount)) << c.path;
        EXPECT_EQ(described(mount), expected) << c.path;
    }
}

TEST(MountInfo, NoMountWhereThePathOrTheTableIsMissingOrNothingLiesAbove) {
    ScopedTempDir dir;
    MountInfo mount;
    // The old value shows that a failed look-up clears the fields instead of leaving the previous
    // answer.
    mount.type = "left over";
    {
        // The table has no line for the root, so no mount lies above the test's directory.
        ScopedMountTable mounts("22 1 8:1 / /elsewhere rw - ext4 /dev/sda1 rw\n");
        EXPECT_FALSE(mount_of(".", mount));
        EXPECT_EQ(described(mount), "|||");
        EXPECT_FALSE(mount_of("NODIR", mount));
        EXPECT_FALSE(mount_of(nullptr, mount));
    }
    // A table that cannot be read gives a failure, not an answer from the process's own. No scoped
    // object undoes this setting, so the null below has to.
    set_mount_table_for_tests("NO-SUCH-TABLE");
    EXPECT_FALSE(mount_of(".", mount));
    set_mount_table_for_tests(nullptr);
}

TEST(MountInfo, TheProcessesOwnTableHoldsTheRoot) {
    MountInfo mount;
    ASSERT_TRUE(mount_of("/", mount));
    EXPECT_EQ(mount.mount_point, "/");
    EXPECT_FALSE(mount.type.empty());
}

}  // namespace
