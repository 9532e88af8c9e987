/*
 * Gathers the texts and numbers that tell hosts, machines and processes apart, asking the system
 * afresh at every call and keeping no state. A source that cannot be read gives a fallback text
 * instead of an error.
 */
#include "platform/station_identity.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_files.h"
#include "platform/system.h"

std::string station_host() {
    char host[256];
    host_name(host, sizeof host);
    // Names must survive every server's rules: letters, digits, dot, dash.
    std::string text;
    for (const char* c = host; *c != '\0' && text.size() < 64; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '.' || *c == '-';
        text += plain ? *c : '-';
    }
    return text;
}

std::string station_machine() {
    std::string boot = "0";
    std::string text;
    if (read_regular_file("/proc/sys/kernel/random/boot_id", text, 64)) {
        boot.clear();
        // Dashes and the newline are skipped without counting, so "3f2a-9c1d-77" gives "3f2a9c1d".
        for (size_t i = 0; i < text.size() && boot.size() < 8; ++i)
            if ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))
                boot += text[i];
        if (boot.empty()) boot = "0";
    }
    struct stat info;
    const unsigned long space = stat("/proc/self/ns/pid", &info) == 0 ? info.st_ino : 0;
    // With neither source readable this is "0-0".
    return boot + "-" + std::to_string(space);
}

std::string station_machine_id() {
    for (const char* name : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string text;
        if (!read_regular_file(name, text, 64)) continue;
        std::string id;
        for (const char c : text) {
            if (c == '\n') break;
            // One foreign character, an upper-case hex digit included, voids the whole file, and
            // the next name is tried.
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
                id.clear();
                break;
            }
            id += c;
        }
        if (id.size() == 32) return id;
    }
    return std::string();
}

long station_process_id() {
    return static_cast<long>(getpid());
}

bool station_process_gone(long pid) {
    if (pid == static_cast<long>(getpid())) return true;
    // Signal 0 delivers nothing and only checks the target; EPERM means the process exists, so
    // ESRCH alone counts as gone.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
