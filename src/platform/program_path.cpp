/*
 * Finds the program's directory by cutting the last component off the executable's path, unless an
 * override is set, which is then reported instead. Both ways end in copy_fitting, which copies the
 * whole text or leaves an empty string, never a shortened path.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

char override_directory[PATH_MAX];
bool override_set = false;

bool copy_fitting(char* buffer, size_t room, const char* text, size_t length) {
    if (room == 0) return false;
    if (length >= room) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

}  // namespace

bool program_directory(char* buffer, size_t room) {
    if (override_set) {
        return copy_fitting(buffer, room, override_directory, std::strlen(override_directory));
    }
    // The kernel's own link to the executable: right however the program was
    // started (by a relative name, through PATH or a symbolic link).
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer is
    // treated as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path - 1) {
        if (room > 0) buffer[0] = '\0';
        return false;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        if (room > 0) buffer[0] = '\0';
        return false;
    }
    // The root keeps its slash: "/prog" gives length 1, "/", while "/opt/app/prog" gives 8,
    // "/opt/app".
    const size_t directory_length = slash == path ? 1 : static_cast<size_t>(slash - path);
    return copy_fitting(buffer, room, path, directory_length);
}

void set_program_directory_override(const char* directory) {
    // Cleared first, so a null or overlong directory leaves the real one in force.
    override_set = false;
    if (directory == nullptr || std::strlen(directory) >= sizeof override_directory) return;
    std::strcpy(override_directory, directory);
    override_set = true;
}
