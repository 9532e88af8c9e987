#include "platform/mounts.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The clients whose lock requests never leave the station, each with what
// keeps them there. A lock that one of them grants says nothing about the
// other stations.
struct LockKeepingClient {
    const char* type;
    const char* fault;
};

constexpr LockKeepingClient lock_keeping_clients[] = {
    {"fuse.sshfs", "SFTP has no byte-range locks: sshfs grants them in the local kernel"},
    {"fuse.smbnetfs", "smbnetfs passes no lock request on to the SMB server"},
    {"davfs", "WebDAV locks whole files only: davfs2 keeps byte-range locks local"},
    {"fuse.s3fs", "an S3 bucket has no locks: s3fs leaves them to the local kernel"},
    {"fuse.rclone", "rclone's remotes have no byte-range locks: its mount keeps them local"},
    {"fuse.curlftpfs", "FTP has no locks: curlftpfs leaves them to the local kernel"},
};

// The file systems of this machine's own disks and memory: no server
// answers for them.
constexpr const char* local_types[] = {
    "ext2", "ext3",    "ext4",  "xfs",     "btrfs",    "tmpfs", "ramfs",    "f2fs",   "jfs",
    "vfat", "msdos",   "exfat", "ntfs",    "ntfs3",    "zfs",   "bcachefs", "nilfs2", "reiserfs",
    "hfs",  "hfsplus", "udf",   "iso9660", "squashfs", "erofs", "overlay",
};

// Mount points are at most PATH_MAX long; a longer field is not a mount
// that a path of this machine can lie under.
constexpr size_t field_room = PATH_MAX + 1;

// One field of a mountinfo line, up to the next blank, with the kernel's
// octal escapes (\040 blank, \011 tab, \012 line feed, \134 backslash) read
// back. False when the field does not fit.
bool take_field(const char*& at, const char* line_end, char* out, size_t room) {
    while (at < line_end && *at == ' ') ++at;
    size_t length = 0;
    while (at < line_end && *at != ' ') {
        char c = *at++;
        if (c == '\\' && line_end - at >= 3 && at[0] >= '0' && at[0] <= '3' && at[1] >= '0' &&
            at[1] <= '7' && at[2] >= '0' && at[2] <= '7') {
            c = static_cast<char>((at[0] - '0') * 64 + (at[1] - '0') * 8 + (at[2] - '0'));
            at += 3;
        }
        if (length + 1 >= room) return false;
        out[length++] = c;
    }
    out[length] = '\0';
    return length > 0;
}

// The length of the mount point when it lies above the path (whole
// components: /mnt/a is above /mnt/a and /mnt/a/b, not above /mnt/ab), else -1.
long covered_length(const char* mount_point, const char* path) {
    const size_t length = std::strlen(mount_point);
    if (length == 1 && mount_point[0] == '/') return path[0] == '/' ? 1 : -1;
    if (std::strncmp(mount_point, path, length) != 0) return -1;
    return path[length] == '\0' || path[length] == '/' ? static_cast<long>(length) : -1;
}

const char* test_mountinfo = nullptr;

void copy_text(const char* text, char* out, size_t room) {
    if (room == 0) return;
    std::snprintf(out, room, "%s", text);
}

}  // namespace

bool mount_info_in(const char* mountinfo, const char* real_path, MountInfo& info) {
    info = MountInfo();
    char mount_point[field_room], field[field_room], fstype[mount_type_room];
    long best = -1;
    for (const char* line = mountinfo; *line != '\0';) {
        const char* line_end = std::strchr(line, '\n');
        if (line_end == nullptr) line_end = line + std::strlen(line);
        const char* at = line;
        // Fields: mount ID, parent ID, major:minor, root, mount point,
        // options, optional fields ended by "-", type, source, options.
        bool whole = true;
        for (int skip = 0; skip < 4 && whole; ++skip)
            whole = take_field(at, line_end, field, sizeof field);
        whole = whole && take_field(at, line_end, mount_point, sizeof mount_point);
        if (whole) {
            do {
                whole = take_field(at, line_end, field, sizeof field);
            } while (whole && std::strcmp(field, "-") != 0);
        }
        whole = whole && take_field(at, line_end, fstype, sizeof fstype);
        if (whole) {
            const long covered = covered_length(mount_point, real_path);
            // ">=": of mounts on one point the later one lies on top.
            if (covered >= 0 && covered >= best) {
                best = covered;
                info.type = fstype;
                info.mount_point = mount_point;
                info.source = take_field(at, line_end, field, sizeof field) ? field : "";
                info.options = take_field(at, line_end, field, sizeof field) ? field : "";
                // davfs2 mounts through the kernel's bare fuse file system,
                // with the server's URL as the source; no other FUSE client
                // of a LAN server names its source so.
                if (info.type == "fuse" && (info.source.compare(0, 7, "http://") == 0 ||
                                            info.source.compare(0, 8, "https://") == 0))
                    info.type = "davfs";
            }
        }
        line = *line_end == '\n' ? line_end + 1 : line_end;
    }
    return best >= 0;
}

bool mount_type_in(const char* mountinfo, const char* real_path, char* type, size_t type_room) {
    MountInfo info;
    const bool found = mount_info_in(mountinfo, real_path, info);
    copy_text(info.type.c_str(), type, type_room);
    return found;
}

bool mount_of(const char* path, MountInfo& info) {
    info = MountInfo();
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) return false;
    if (test_mountinfo != nullptr) return mount_info_in(test_mountinfo, real, info);
    const int file = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // The kernel makes the table up as it is read, so its length is known
    // only at its end.
    std::string table;
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        table.append(chunk, static_cast<size_t>(got));
    }
    close(file);
    return mount_info_in(table.c_str(), real, info);
}

bool mount_type_of(const char* path, char* type, size_t type_room) {
    MountInfo info;
    const bool found = mount_of(path, info);
    copy_text(info.type.c_str(), type, type_room);
    return found;
}

const char* lock_forwarding_fault(const char* type) {
    for (const LockKeepingClient& client : lock_keeping_clients)
        if (std::strcmp(client.type, type) == 0) return client.fault;
    return nullptr;
}

namespace {

// The value of "name=value" among comma-separated options, or of a bare
// "name" (an empty value); false when the option is not there.
bool option_of(const std::string& options, const char* name, std::string* value = nullptr) {
    const size_t length = std::strlen(name);
    for (size_t start = 0; start <= options.size();) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        const std::string option = options.substr(start, end - start);
        if (option.compare(0, length, name) == 0 &&
            (option.size() == length || option[length] == '=')) {
            if (value != nullptr)
                *value = option.size() == length ? std::string() : option.substr(length + 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool option_is(const std::string& options, const char* name, const char* value) {
    std::string given;
    return option_of(options, name, &given) && given == value;
}

// mount.cifs(8): nobrl, and the cache= modes; an older kernel's
// forcedirectio (or directio) is cache=none.
void cifs_facts(const std::string& options, MountFacts& facts) {
    if (option_of(options, "nobrl"))
        facts.locks_stay_local = "cifs mounted with nobrl sends no byte-range lock to the server";
    std::string cache = "strict";
    option_of(options, "cache", &cache);
    if (option_of(options, "forcedirectio") || option_of(options, "directio")) cache = "none";
    if (cache == "none") return;
    if (cache == "loose") {
        facts.reads_may_be_cached =
            "cifs with cache=loose answers reads from its page cache and sees other stations' "
            "changes late";
        facts.changes_seen_late = true;
    } else if (cache == "singleclient") {
        facts.reads_may_be_cached =
            "cifs with cache=singleclient caches as if no other station used the share";
        facts.changes_seen_late = true;
    } else if (cache == "ro") {
        facts.reads_may_be_cached = "cifs with cache=ro caches as if nobody changed the share";
        facts.changes_seen_late = true;
    } else {
        facts.reads_may_be_cached =
            "cifs with cache=strict answers reads from its page cache while it holds an oplock "
            "(a lease), as for a file that no other station opens";
    }
}

// nfs(5): nolock and local_lock, nocto, and the attribute and look-up caches.
void nfs_facts(const std::string& options, MountFacts& facts) {
    if (option_is(options, "local_lock", "posix"))
        facts.locks_stay_local = "nfs with local_lock=posix keeps byte-range locks on this station";
    else if (option_is(options, "local_lock", "all"))
        facts.locks_stay_local = "nfs with local_lock=all keeps byte-range locks on this station";
    else if (option_of(options, "nolock"))
        facts.locks_stay_local = "nfs mounted with nolock keeps byte-range locks on this station";
    const bool attributes_kept =
        !option_of(options, "noac") &&
        !(option_is(options, "acregmin", "0") && option_is(options, "acregmax", "0"));
    if (option_of(options, "nocto")) {
        facts.reads_may_be_cached =
            "nfs with nocto may read old data even through a fresh open of a changed file";
        facts.changes_seen_late = true;
    } else if (attributes_kept) {
        facts.reads_may_be_cached =
            "nfs keeps attributes and data for seconds unless mounted with noac or actimeo=0";
    } else if (!option_is(options, "lookupcache", "none")) {
        facts.reads_may_be_cached =
            "nfs keeps name look-ups unless mounted with lookupcache=none: another station's new "
            "file may be missed for a while";
    }
}

}  // namespace

MountFacts facts_of_mount(const MountInfo& mount) {
    MountFacts facts;
    facts.mount = mount;
    const std::string& type = mount.type;
    for (const char* local : local_types)
        if (type == local) facts.local = true;
    facts.locks_stay_local = lock_forwarding_fault(type.c_str());
    if (type == "cifs" || type == "smb3") {
        cifs_facts(mount.options, facts);
    } else if (type == "nfs" || type == "nfs4") {
        nfs_facts(mount.options, facts);
    } else if (type == "davfs") {
        facts.reads_may_be_cached =
            "davfs2 works on a local copy of each file and uploads it on close, after a delay";
        facts.changes_seen_late = true;
    }
    return facts;
}

bool mount_facts_of(const char* path, MountFacts& facts) {
    MountInfo mount;
    const bool found = mount_of(path, mount);
    facts = found ? facts_of_mount(mount) : MountFacts();
    return found;
}

namespace {

// "Warning: " + before + the mount's type + after when `applies`, cut to
// the limit; false and an empty buffer otherwise.
bool warning_of(bool applies, const char* before, const char* after, const MountFacts& facts,
                char* buffer, size_t room) {
    copy_text("", buffer, room);
    if (!applies) return false;
    const std::string text = "Warning: " + std::string(before) + facts.mount.type + after;
    copy_text(text.substr(0, cache_warning_limit).c_str(), buffer, room);
    return true;
}

// One of the warnings below for the file system that holds a path; false
// and an empty buffer when the mount cannot be found out.
bool warning_for_path(const char* path, bool (*text_of)(const MountFacts&, char*, size_t),
                      char* buffer, size_t room) {
    MountFacts facts;
    copy_text("", buffer, room);
    return mount_facts_of(path, facts) && text_of(facts, buffer, room);
}

}  // namespace

bool lock_warning_text(const MountFacts& facts, char* buffer, size_t room) {
    // Every known type fits the limit (a test holds them to it); a longer
    // one would be cut short, never wrapped onto a second row.
    static_assert(lock_warning_limit == cache_warning_limit);
    return warning_of(facts.locks_stay_local != nullptr, "byte-range locks on ",
                      " do not reach the server.", facts, buffer, room);
}

bool cache_warning_text(const MountFacts& facts, char* buffer, size_t room) {
    return warning_of(facts.reads_may_be_cached != nullptr, "reads on ",
                      " may not reach the server.", facts, buffer, room);
}

bool cache_warning_for_path(const char* path, char* buffer, size_t room) {
    return warning_for_path(path, cache_warning_text, buffer, room);
}

bool late_results_warning_text(const MountFacts& facts, char* buffer, size_t room) {
    return warning_of(facts.changes_seen_late, "results on ",
                      " may reach the server late or not at all.", facts, buffer, room);
}

bool late_results_warning_for_path(const char* path, char* buffer, size_t room) {
    return warning_for_path(path, late_results_warning_text, buffer, room);
}

bool lock_warning_text(const char* type, char* buffer, size_t room) {
    // The type alone, without options: only a client that keeps locks
    // whatever it was mounted with.
    MountFacts facts;
    facts.mount.type = type;
    facts.locks_stay_local = lock_forwarding_fault(type);
    return lock_warning_text(facts, buffer, room);
}

bool lock_warning_for_path(const char* path, char* buffer, size_t room) {
    return warning_for_path(path, lock_warning_text, buffer, room);
}

void set_mountinfo_for_tests(const char* mountinfo) {
    test_mountinfo = mountinfo;
}
