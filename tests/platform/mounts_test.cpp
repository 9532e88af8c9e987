// The mount type of the file system that holds a path, read from mountinfo
// text, the clients that keep byte-range locks to themselves, and the kernel
// clients whose options keep locks local or let reads be answered by a cache.
#include "platform/mounts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

// The pattern with its first "%s" replaced by `first`, its second by `second`.
std::string format(const char* pattern, const char* first, const char* second = "") {
    std::string text = pattern;
    for (const char* part : {first, second}) {
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, part);
    }
    return text;
}

// A station's mount table: the root on ext4, a GlusterFS share, an sshfs
// share with a blank in its mount point and a tmpfs mounted inside it, two
// mounts stacked on one point, and a davfs2 mount on the bare fuse type.
const char* const table =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "26 22 0:24 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "40 22 0:40 / /mnt/share rw,relatime shared:20 - fuse.glusterfs server:/bench rw,user_id=0\n"
    "41 22 0:41 / /mnt/office\\040share rw,nosuid,nodev - fuse.sshfs root@10.9.0.1:/srv rw\n"
    "42 41 0:42 / /mnt/office\\040share/scratch rw master:3 propagate_from:1 - tmpfs tmpfs rw\n"
    "43 22 0:43 / /mnt/stack rw - ext4 /dev/sdb1 rw\n"
    "44 43 0:44 / /mnt/stack rw - fuse.smbnetfs smbnetfs rw,user_id=0\n"
    "45 22 0:45 / /mnt/dav rw,nosuid,nodev - fuse http://10.9.0.1/dav rw,user_id=0\n"
    "46 22 0:46 / /mnt/fuse rw - fuse /dev/fuse rw,user_id=0\n"
    "47 22 0:47 / /mnt/back\\134slash rw - fuse.s3fs s3fs rw\n"
    "48 22 0:48 / /mnt/tab\\011name rw - fuse.rclone remote: rw";  // no line feed at the end

TEST(MountType, TheLongestMountPointAboveThePathNamesItsType) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/", "ext4"},
        {"/home/user/bench", "ext4"},
        {"/mnt/share", "fuse.glusterfs"},
        {"/mnt/share/bench/VEXBENCH.IDX", "fuse.glusterfs"},
        {"/mnt/shared", "ext4"},  // whole components: /mnt/share is not above it
        {"/mnt/sharebench/x", "ext4"},
        {"/mnt/office share", "fuse.sshfs"},  // \040 in the table is a blank
        {"/mnt/office share/bench", "fuse.sshfs"},
        {"/mnt/office\\040share", "ext4"},  // the escape itself is no name of it
        {"/mnt/office", "ext4"},
        {"/mnt/office share/scratch/run", "tmpfs"},  // nested: the inner mount
        {"/mnt/office share/scratched", "fuse.sshfs"},
        {"/mnt/stack/bench", "fuse.smbnetfs"},  // stacked: the one on top
        {"/mnt/dav/bench", "davfs"},            // bare fuse with a URL as its source
        {"/mnt/fuse/bench", "fuse"},
        {"/mnt/back\\slash/x", "fuse.s3fs"},
        {"/mnt/tab\tname", "fuse.rclone"},
        {"/proc/self", "proc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char type[mount_type_room] = "junk";
        EXPECT_TRUE(mount_type_in(table, c.path, type, sizeof type));
        EXPECT_STREQ(type, c.type);
    }
}

// Every field of the mount for the records: type, source, the super
// options (not the per-mount ones before the separator) and the mount
// point, escapes read back.
TEST(MountInfo, TheMountAboveThePathGivesItsTypeSourceOptionsAndPoint) {
    const struct {
        const char* path;
        MountInfo info;
    } cases[] = {
        {"/mnt/share/bench", {"fuse.glusterfs", "server:/bench", "rw,user_id=0", "/mnt/share"}},
        {"/mnt/office share/x", {"fuse.sshfs", "root@10.9.0.1:/srv", "rw", "/mnt/office share"}},
        {"/mnt/dav/bench", {"davfs", "http://10.9.0.1/dav", "rw,user_id=0", "/mnt/dav"}},
        {"/srv", {"ext4", "/dev/sda1", "rw,errors=remount-ro", "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MountInfo info{"junk", "junk", "junk", "junk"};
        ASSERT_TRUE(mount_info_in(table, c.path, info));
        EXPECT_EQ(info.type, c.info.type);
        EXPECT_EQ(info.source, c.info.source);
        EXPECT_EQ(info.options, c.info.options);
        EXPECT_EQ(info.mount_point, c.info.mount_point);
    }
    // A line cut after its type still names the mount, without the rest.
    MountInfo info;
    ASSERT_TRUE(mount_info_in("22 1 8:1 / / rw - ext4", "/srv", info));
    EXPECT_EQ(info.type, "ext4");
    EXPECT_EQ(info.source, "");
    EXPECT_EQ(info.options, "");
    EXPECT_FALSE(mount_info_in("", "/srv", info));
    EXPECT_EQ(info.type, "");
    EXPECT_EQ(info.mount_point, "");
}

TEST(MountType, LinesThatAreNoMountAboveThePathNameNothing) {
    const struct {
        const char* what;
        const char* text;
        const char* path;
    } cases[] = {
        {"an empty table", "", "/mnt/share"},
        {"only other mounts", "40 22 0:40 / /mnt/share rw - fuse.glusterfs s:/b rw\n",
         "/srv/bench"},
        {"a line cut before its type", "40 22 0:40 / / rw shared:1", "/srv"},
        {"a line without the separator", "40 22 0:40 / / rw shared:1 ext4 /dev/sda1 rw\n", "/srv"},
        {"a relative path", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", "srv/bench"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char type[mount_type_room] = "junk";
        EXPECT_FALSE(mount_type_in(c.text, c.path, type, sizeof type));
        EXPECT_STREQ(type, "");
    }
    // A mount point longer than any path cannot hold one; the root still does.
    const std::string long_point =
        "41 22 0:41 / /" + std::string(5000, 'a') + " rw - fuse.sshfs x rw\n";
    const std::string text = std::string("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n") + long_point;
    char type[mount_type_room];
    EXPECT_TRUE(
        mount_type_in(text.c_str(), ("/" + std::string(5000, 'a')).c_str(), type, sizeof type));
    EXPECT_STREQ(type, "ext4");
}

TEST(MountType, AnOverlongTypeIsCutToTheCallersRoom) {
    char type[6];
    EXPECT_TRUE(mount_type_in(table, "/mnt/share", type, sizeof type));
    EXPECT_STREQ(type, "fuse.");
}

TEST(MountType, ThisMachinesTempDirectoryLiesOnSomeMount) {
    ScopedTempDir dir;
    char type[mount_type_room];
    ASSERT_TRUE(mount_type_of(dir.path().c_str(), type, sizeof type));
    EXPECT_NE(type[0], '\0');
    // Through a symbolic link the real path counts.
    ASSERT_EQ(symlink("/proc/self", "link"), 0);
    ASSERT_TRUE(mount_type_of("link", type, sizeof type));
    EXPECT_STREQ(type, "proc");
    EXPECT_FALSE(mount_type_of("missing/path", type, sizeof type));
    char warning[128] = "junk";
    EXPECT_FALSE(lock_warning_for_path("link", warning, sizeof warning));
    EXPECT_STREQ(warning, "");
}

// A test gives the mount table in place of the machine's; the path is
// still resolved on this machine.
TEST(MountType, ATestsMountTableStandsInForTheMachines) {
    ScopedTempDir dir;
    const CurrentDirectoryMounted mounted(table, "rw - fuse.sshfs root@10.9.0.1:/srv rw");
    ASSERT_FALSE(mounted.real().empty());
    char type[mount_type_room];
    ASSERT_TRUE(mount_type_of(".", type, sizeof type));
    EXPECT_STREQ(type, "fuse.sshfs");
    MountInfo info;
    ASSERT_TRUE(mount_of(".", info));
    EXPECT_EQ(info.mount_point, mounted.real());
    EXPECT_EQ(info.source, "root@10.9.0.1:/srv");
    char warning[lock_warning_limit + 1];
    EXPECT_TRUE(lock_warning_for_path(".", warning, sizeof warning));
    EXPECT_STREQ(warning, "Warning: byte-range locks on fuse.sshfs do not reach the server.");
    EXPECT_FALSE(mount_type_of("missing/path", type, sizeof type));
    set_mountinfo_for_tests(nullptr);
    ASSERT_TRUE(mount_type_of(".", type, sizeof type));
    EXPECT_STRNE(type, "fuse.sshfs");
}

TEST(LockWarning, KnownClientsGetOneRowOfWarningAndOthersNone) {
    const struct {
        const char* type;
        bool warned;
    } cases[] = {
        {"fuse.sshfs", true},
        {"fuse.smbnetfs", true},
        {"davfs", true},
        {"fuse.s3fs", true},
        {"fuse.rclone", true},
        {"fuse.curlftpfs", true},
        {"fuse.glusterfs", false},
        {"ext4", false},
        {"nfs4", false},
        {"cifs", false},
        {"fuse", false},
        {"fuse.sshfs2", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        char warning[128] = "junk";
        EXPECT_EQ(lock_warning_text(c.type, warning, sizeof warning), c.warned);
        EXPECT_EQ(lock_forwarding_fault(c.type) != nullptr, c.warned);
        if (!c.warned) {
            EXPECT_STREQ(warning, "");
            continue;
        }
        EXPECT_EQ(std::string(warning), std::string("Warning: byte-range locks on ") + c.type +
                                            " do not reach the server.");
        EXPECT_LE(std::strlen(warning), lock_warning_limit);
        EXPECT_GT(std::strlen(lock_forwarding_fault(c.type)), 0u);
    }
    // A small buffer gets what fits, ended.
    char small[10];
    EXPECT_TRUE(lock_warning_text("fuse.sshfs", small, sizeof small));
    EXPECT_STREQ(small, "Warning: ");
}

// The kernel's CIFS and NFS clients, as mountinfo shows them mounted with
// the options of mount.cifs(8) and nfs(5): the super options decide.
TEST(MountFacts, KernelClientsAreKnownByTheOptionsTheyWereMountedWith) {
    const char* const cifs_options =
        "rw,vers=3.1.1,%s,username=bench,uid=0,noforceuid,gid=0,noforcegid,addr=10.9.0.1,"
        "file_mode=0755,dir_mode=0755,soft,nounix,serverino,mapposix,rsize=4194304,"
        "wsize=4194304,bsize=1048576,echo_interval=60,actimeo=1";
    const char* const nfs4_options =
        "rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,%sproto=tcp,timeo=600,"
        "retrans=2,sec=sys,clientaddr=10.9.0.2,local_lock=none,addr=10.9.0.1";
    const char* const nfs3_options =
        "rw,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,%sproto=tcp,timeo=600,retrans=2,"
        "sec=sys,mountaddr=10.9.0.1,mountvers=3,mountport=20048,mountproto=udp,%s,"
        "addr=10.9.0.1";
    enum Cache { none, may, late };
    const struct {
        const char* what;
        const char* type;
        std::string options;
        bool locks_local;
        Cache cache;
    } cases[] = {
        {"cifs as mounted by default", "cifs", format(cifs_options, "cache=strict"), false, may},
        {"cifs, nobrl", "cifs", format(cifs_options, "cache=strict,nobrl"), true, may},
        {"cifs, cache=none", "cifs", format(cifs_options, "cache=none"), false, none},
        {"cifs, cache=none,nobrl", "cifs", format(cifs_options, "cache=none,nobrl"), true, none},
        {"cifs, cache=loose", "cifs", format(cifs_options, "cache=loose"), false, late},
        {"cifs, cache=singleclient", "cifs", format(cifs_options, "cache=singleclient"), false,
         late},
        {"cifs, cache=ro", "cifs", format(cifs_options, "cache=ro"), false, late},
        {"cifs of an older kernel, forcedirectio", "cifs", format(cifs_options, "forcedirectio"),
         false, none},
        {"cifs without a cache= option", "cifs", "rw,vers=3.0,addr=10.9.0.1", false, may},
        {"smb3, nobrl", "smb3", format(cifs_options, "cache=none,nobrl"), true, none},
        {"cifs, an option that only begins with nobrl", "cifs",
         format(cifs_options, "cache=none,nobrlx"), false, none},
        {"nfs4 as mounted by default", "nfs4", format(nfs4_options, ""), false, may},
        {"nfs4, noac", "nfs4", format(nfs4_options, "noac,"), false, may},  // look-ups still kept
        {"nfs4, noac,lookupcache=none", "nfs4", format(nfs4_options, "noac,lookupcache=none,"),
         false, none},
        {"nfs4, actimeo=0,lookupcache=none", "nfs4",
         format(nfs4_options, "acregmin=0,acregmax=0,acdirmin=0,acdirmax=0,lookupcache=none,"),
         false, none},
        {"nfs4, only the directories' attributes not kept", "nfs4",
         format(nfs4_options, "acdirmin=0,acdirmax=0,lookupcache=none,"), false, may},
        {"nfs4, nocto", "nfs4", format(nfs4_options, "nocto,noac,lookupcache=none,"), false, late},
        {"nfs3, nolock", "nfs", format(nfs3_options, "nolock,", "local_lock=all"), true, may},
        {"nfs3, local_lock=posix", "nfs", format(nfs3_options, "", "local_lock=posix"), true, may},
        {"nfs3, local_lock=flock (byte-range locks still reach the server)", "nfs",
         format(nfs3_options, "noac,lookupcache=none,", "local_lock=flock"), false, none},
        {"nfs3, local_lock=none", "nfs", format(nfs3_options, "", "local_lock=none"), false, may},
        {"davfs2", "davfs", "rw,nosuid,nodev,relatime,user_id=0,group_id=0", true, late},
        {"GlusterFS", "fuse.glusterfs", "rw,user_id=0,group_id=0,default_permissions", false, none},
        {"sshfs, whatever its own options", "fuse.sshfs", "rw,user_id=0,group_id=0", true, none},
        {"a local disk", "ext4", "rw,errors=remount-ro", false, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = std::string("50 22 0:50 / /mnt/office rw,relatime shared:30 - ") +
                                 c.type + " //10.9.0.1/bench " + c.options + "\n";
        MountInfo mount;
        ASSERT_TRUE(mount_info_in(line.c_str(), "/mnt/office/bench", mount));
        const MountFacts facts = facts_of_mount(mount);
        EXPECT_TRUE(facts.found());
        EXPECT_EQ(facts.local, std::string(c.type) == "ext4");
        EXPECT_EQ(facts.locks_stay_local != nullptr, c.locks_local);
        EXPECT_EQ(facts.reads_may_be_cached != nullptr, c.cache != none);
        EXPECT_EQ(facts.changes_seen_late, c.cache == late);
        char warning[128] = "junk";
        EXPECT_EQ(lock_warning_text(facts, warning, sizeof warning), c.locks_local);
        if (c.locks_local) {
            EXPECT_EQ(std::string(warning), std::string("Warning: byte-range locks on ") + c.type +
                                                " do not reach the server.");
            EXPECT_LE(std::strlen(warning), lock_warning_limit);
        } else {
            EXPECT_STREQ(warning, "");
        }
        EXPECT_EQ(cache_warning_text(facts, warning, sizeof warning), c.cache != none);
        if (c.cache != none) {
            EXPECT_EQ(std::string(warning),
                      std::string("Warning: reads on ") + c.type + " may not reach the server.");
            EXPECT_LE(std::strlen(warning), cache_warning_limit);
        } else {
            EXPECT_STREQ(warning, "");
        }
        // Results written there may be stored late, or lost.
        EXPECT_EQ(late_results_warning_text(facts, warning, sizeof warning), c.cache == late);
        if (c.cache == late) {
            EXPECT_EQ(std::string(warning), std::string("Warning: results on ") + c.type +
                                                " may reach the server late or not at all.");
            EXPECT_LE(std::strlen(warning), cache_warning_limit);
        } else {
            EXPECT_STREQ(warning, "");
        }
    }
}

TEST(MountFacts, ThisMachinesDisksAreLocalAndAnUnknownMountIsNothing) {
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay"}) {
        SCOPED_TRACE(type);
        MountInfo mount{type, "/dev/sda1", "rw", "/"};
        const MountFacts facts = facts_of_mount(mount);
        EXPECT_TRUE(facts.local);
        EXPECT_EQ(facts.locks_stay_local, nullptr);
        EXPECT_EQ(facts.reads_may_be_cached, nullptr);
    }
    for (const char* type : {"cifs", "nfs4", "fuse.glusterfs", "fuse", "ext5"}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(facts_of_mount(MountInfo{type, "", "", "/"}).local);
    }
    MountFacts facts;
    EXPECT_FALSE(mount_facts_of("missing/path", facts));
    EXPECT_FALSE(facts.found());
    char warning[128] = "junk";
    EXPECT_FALSE(cache_warning_for_path("missing/path", warning, sizeof warning));
    EXPECT_STREQ(warning, "");
}

// The machine's path looked up in a test's table: the warnings of a kernel
// client come from the options of the mount that holds the directory, also
// through lock_warning_for_path, which the data base load and build use.
TEST(MountFacts, APathOnAKernelClientGetsItsWarnings) {
    ScopedTempDir dir;
    const CurrentDirectoryMounted mounted(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw",
        "rw,relatime - cifs //10.9.0.1/bench rw,cache=loose,nobrl");
    ASSERT_FALSE(mounted.real().empty());
    char warning[128];
    EXPECT_TRUE(lock_warning_for_path(".", warning, sizeof warning));
    EXPECT_STREQ(warning, "Warning: byte-range locks on cifs do not reach the server.");
    EXPECT_TRUE(cache_warning_for_path(".", warning, sizeof warning));
    EXPECT_STREQ(warning, "Warning: reads on cifs may not reach the server.");
    MountFacts facts;
    ASSERT_TRUE(mount_facts_of(".", facts));
    EXPECT_EQ(facts.mount.source, "//10.9.0.1/bench");
    EXPECT_TRUE(facts.changes_seen_late);
}

}  // namespace
