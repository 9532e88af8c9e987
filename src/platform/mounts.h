// The file system that holds a path, as the kernel names its type, and the
// network file system clients known to keep byte-range locks to themselves.
//
// Such a client answers a lock request in the local kernel: two programs on
// one station exclude each other, while a second station is granted the very
// range the first one holds. A probe from one station cannot tell, so the
// type of the mount is the first thing to look at.
#pragma once

#include <cstddef>
#include <string>

// Room for a mount type and its terminator ("fuse.glusterfs", "ext4").
constexpr size_t mount_type_room = 64;
// The warning fits one screen row from column 10.
constexpr size_t lock_warning_limit = 70;

// From the text of a mountinfo file (see proc(5)): the type of the mount
// whose mount point is the longest prefix of `real_path`, compared by whole
// components; of mounts on one point, the last listed (the one on top).
// `real_path` is absolute with no symbolic link, "." or ".." in it. Escaped
// characters of mount points (\040 for a blank) are read as what they stand
// for. False, and an empty type, when no line holds a mount above the path.
bool mount_type_in(const char* mountinfo, const char* real_path, char* type, size_t type_room);

// The same for a path of this machine, resolved to its real path and looked
// up in /proc/self/mountinfo. False when the path cannot be resolved or the
// mount table cannot be read.
bool mount_type_of(const char* path, char* type, size_t type_room);

// The mount that holds a path, as mountinfo lists it: the file system's
// type ("cifs", "nfs4", "fuse.sshfs"; "davfs" for davfs2's bare fuse
// mount), its source ("//server/share", "server:/export"), the super
// options (the options of the file system itself, the last field, where a
// kernel client shows how it was mounted: "cache=loose", "nobrl", "noac")
// and the mount point, with the kernel's escapes read back.
struct MountInfo {
    std::string type, source, options /* super options */, mount_point;
};

// From the text of a mountinfo file, for a real path as mount_type_in
// takes it. False, and an empty info, when no line holds a mount above it.
bool mount_info_in(const char* mountinfo, const char* real_path, MountInfo& info);

// The same for a path of this machine (resolved and looked up in
// /proc/self/mountinfo, or the table given for tests). False when the path
// cannot be resolved or the table cannot be read.
bool mount_of(const char* path, MountInfo& info);

// For tests: the mount table that mount_type_of reads in place of the
// machine's (nullptr: the machine's own again). The text is not copied.
void set_mountinfo_for_tests(const char* mountinfo);

// Why a client of this type does not forward byte-range locks to its server,
// or nullptr when the type is not known to be such a client.
const char* lock_forwarding_fault(const char* type);

// "Warning: byte-range locks on fuse.sshfs do not reach the server." in the
// caller's buffer (at most lock_warning_limit characters). False, and an
// empty buffer, when the type is not such a client.
bool lock_warning_text(const char* type, char* buffer, size_t room);

// The warning for the file system that holds a path; false when there is
// nothing to warn of (or the type cannot be found out).
bool lock_warning_for_path(const char* path, char* buffer, size_t room);
