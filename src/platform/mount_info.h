// The mount that holds a path, as the kernel lists it in the process's
// mount table: where it is mounted, its file system type, its source (the
// server and export of a network file system, the device of a local one)
// and the options of its file system, so that a record can say what the
// figures were measured on.
#pragma once

#include <string>

struct MountInfo {
    std::string type;         // "nfs4", "cifs", "fuse.sshfs", "ext4"
    std::string source;       // "server:/export", "//server/share", "/dev/sda1"
    std::string options;      // the file system's own ("rw,vers=4.2,rsize=1048576,...")
    std::string mount_point;  // "/mnt/share"
};

// The mount of the table (/proc/self/mountinfo, see proc(5)) whose mount
// point is the longest prefix of the path's real path, compared by whole
// components; of mounts on one point, the last listed (the one on top).
// The kernel's octal escapes (\040 for a blank) are read as what they stand
// for. False, and `info` emptied, when the path cannot be resolved, the
// table cannot be read or no line of it holds a mount above the path.
bool mount_of(const char* path, MountInfo& info);

// For tests: the file read as the mount table in place of the process's own
// (nullptr: the process's own again). The name is not copied.
void set_mount_table_for_tests(const char* file_name);
