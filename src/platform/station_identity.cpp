/*
 * Builds two short identity texts from what the kernel reports, each with a fixed fallback, so a
 * failed system call still yields a non-empty string.
 */
#include "platform/station_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string station_host() {
    // Zero-filled and filled to one byte short, so a name cut at the buffer's end is still
    // terminated.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "unknown";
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
    const int file = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char text[64] = {};
        const ssize_t got = read(file, text, sizeof text - 1);
        close(file);
        boot.clear();
        // A failed read gives -1 and skips the loop, leaving boot empty for the fallback below.
        for (ssize_t i = 0; i < got && boot.size() < 8; ++i)
            if ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))
                boot += text[i];
        if (boot.empty()) boot = "0";
    }
    struct stat info;
    const unsigned long space = stat("/proc/self/ns/pid", &info) == 0 ? info.st_ino : 0;
    return boot + "-" + std::to_string(space);
}
