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

bool lock_warning_text(const char* type, char* buffer, size_t room) {
    copy_text("", buffer, room);
    if (lock_forwarding_fault(type) == nullptr) return false;
    // Every type of the table fits the limit (a test holds them to it); a
    // longer one would be cut short, never wrapped onto a second row.
    char text[lock_warning_limit + 1];
    std::snprintf(text, sizeof text, "Warning: byte-range locks on %s do not reach the server.",
                  type);
    copy_text(text, buffer, room);
    return true;
}

bool lock_warning_for_path(const char* path, char* buffer, size_t room) {
    char type[mount_type_room];
    copy_text("", buffer, room);
    return mount_type_of(path, type, sizeof type) && lock_warning_text(type, buffer, room);
}

void set_mountinfo_for_tests(const char* mountinfo) {
    test_mountinfo = mountinfo;
}
