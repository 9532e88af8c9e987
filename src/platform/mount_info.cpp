#include "platform/mount_info.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* own_mount_table = "/proc/self/mountinfo";
const char* mount_table_name = nullptr;

// The kernel makes the table up as it is read, so its length is known only
// at its end: it is read to the end rather than by its size.
bool read_table(const char* name, std::string& table) {
    const int file = open(name, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char chunk[8192];
    bool whole = true;
    for (;;) {
        const ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) whole = false;
        if (got <= 0) break;
        table.append(chunk, static_cast<size_t>(got));
    }
    close(file);
    return whole;
}

// A field as the kernel wrote it, its octal escapes (\040 blank, \011 tab,
// \012 line feed, \134 backslash) read back.
std::string unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' &&
            field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += c;
        }
    }
    return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        const size_t end = line.find(' ', at);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > at) fields.push_back(line.substr(at, stop - at));
        at = stop;
    }
    return fields;
}

// The length of the mount point when it lies above the path (whole
// components: /mnt/a is above /mnt/a and /mnt/a/b, not above /mnt/ab), else -1.
long covered_length(const std::string& mount_point, const char* path) {
    if (mount_point == "/") return path[0] == '/' ? 1 : -1;
    if (mount_point.empty() || std::strncmp(mount_point.c_str(), path, mount_point.size()) != 0)
        return -1;
    const char after = path[mount_point.size()];
    return after == '\0' || after == '/' ? static_cast<long>(mount_point.size()) : -1;
}

// One line of the table: mount ID, parent ID, major:minor, root, mount
// point, mount options, optional fields ended by "-", then type, source and
// the file system's options. False for a line that is not whole.
bool mount_of_line(std::string_view line, MountInfo& info) {
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() < 7) return false;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return false;
    info.mount_point = unescaped(fields[4]);
    info.type = unescaped(fields[dash + 1]);
    info.source = unescaped(fields[dash + 2]);
    info.options = dash + 3 < fields.size() ? unescaped(fields[dash + 3]) : std::string();
    return true;
}

}  // namespace

bool mount_of(const char* path, MountInfo& info) {
    info = MountInfo{};
    char real[PATH_MAX];
    if (path == nullptr || realpath(path, real) == nullptr) return false;
    std::string table;
    if (!read_table(mount_table_name != nullptr ? mount_table_name : own_mount_table, table))
        return false;
    long best = -1;
    std::string_view rest = table;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        MountInfo candidate;
        if (!mount_of_line(line, candidate)) continue;
        const long covered = covered_length(candidate.mount_point, real);
        // ">=": of mounts on one point the later one lies on top.
        if (covered >= 0 && covered >= best) {
            best = covered;
            info = std::move(candidate);
        }
    }
    return best >= 0;
}

void set_mount_table_for_tests(const char* file_name) {
    mount_table_name = file_name;
}
