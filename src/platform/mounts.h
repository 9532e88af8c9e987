// The file system that holds a path, as the kernel names its type, and what
// is known of its client from the type and the options it was mounted with:
// whether byte-range locks stay on this station, and whether reads may be
// answered by a cache of the client's rather than by the server.
//
// A client that keeps locks answers a lock request in the local kernel: two
// programs on one station exclude each other, while a second station is
// granted the very range the first one holds. A probe from one station
// cannot tell, so the mount is the first thing to look at. FUSE clients
// (sshfs, smbnetfs, davfs2) are known by their type; the kernel's own CIFS
// and NFS clients by the options that their manual pages give (mount.cifs(8)
// and nfs(5)), which the kernel shows among the mount's super options:
//   cifs, smb3  nobrl sends no byte-range lock to the server; cache=loose,
//               cache=singleclient and cache=ro answer reads from the page
//               cache and see other stations' changes late; cache=strict
//               (the default) answers them locally while the client holds
//               an oplock (a lease); cache=none reaches the server.
//   nfs, nfs4   nolock, local_lock=posix and local_lock=all keep locks
//               local; attributes and data are kept for seconds unless noac
//               or actimeo=0 (acregmin=0,acregmax=0) turn that off, and name
//               look-ups unless lookupcache=none; nocto drops the check on
//               every open, so that even a fresh open may see old data.
// What a client cannot show in its options (sshfs's direct_io, GlusterFS's
// direct-io-mode) only a check between stations finds out.
#pragma once

#include <cstddef>
#include <string>

// Room for a mount type and its terminator ("fuse.glusterfs", "ext4").
constexpr size_t mount_type_room = 64;
// The warnings fit one screen row from column 10.
constexpr size_t lock_warning_limit = 70;
constexpr size_t cache_warning_limit = 70;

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
// or nullptr when the type is not known to be such a client whatever its
// options (the kernel's clients are known by theirs: facts_of_mount).
const char* lock_forwarding_fault(const char* type);

// "Warning: byte-range locks on fuse.sshfs do not reach the server." in the
// caller's buffer (at most lock_warning_limit characters). False, and an
// empty buffer, when the type is not such a client.
bool lock_warning_text(const char* type, char* buffer, size_t room);

// The warning for the file system that holds a path, from its type and
// options; false when there is nothing to warn of (or the mount cannot be
// found out).
bool lock_warning_for_path(const char* path, char* buffer, size_t room);

// What the program knows of the client that holds a path.
struct MountFacts {
    MountInfo mount;
    // The mount is known at all.
    bool found() const { return !mount.type.empty(); }
    // A file system of this machine's own (ext4, tmpfs...): no server, no
    // other station's client.
    bool local = false;
    // Why byte-range locks stay on this station, or nullptr when they are
    // not known to.
    const char* locks_stay_local = nullptr;
    // Why reads may be answered by a cache of the client's, or nullptr when
    // they are not known to.
    const char* reads_may_be_cached = nullptr;
    // The client is known to show other stations' changes late whatever it
    // is asked (davfs2 uploads a file on close and after a delay; cifs with
    // cache=loose): no check between stations can come out right there.
    bool changes_seen_late = false;
};

// The facts of a mount as mountinfo shows it.
MountFacts facts_of_mount(const MountInfo& mount);
// The facts of the mount that holds a path of this machine; false (and
// facts that know nothing) when the mount cannot be found out.
bool mount_facts_of(const char* path, MountFacts& facts);

// "Warning: byte-range locks on cifs do not reach the server." for a mount
// whose locks stay local; false and an empty buffer otherwise.
bool lock_warning_text(const MountFacts& facts, char* buffer, size_t room);

// "Warning: reads on nfs4 may not reach the server." (at most
// cache_warning_limit characters) for a mount whose reads may be answered by
// the client's cache; false and an empty buffer otherwise.
bool cache_warning_text(const MountFacts& facts, char* buffer, size_t room);
// The same for the file system that holds a path.
bool cache_warning_for_path(const char* path, char* buffer, size_t room);

// "Warning: results on davfs may reach the server late or not at all." (at
// most cache_warning_limit characters) for a mount known to show changes
// late (davfs2 uploads a file on its close, after a delay, and may lose
// it); false and an empty buffer otherwise.
bool late_results_warning_text(const MountFacts& facts, char* buffer, size_t room);
bool late_results_warning_for_path(const char* path, char* buffer, size_t room);
