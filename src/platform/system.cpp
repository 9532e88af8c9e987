#include "platform/system.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/random.h"

namespace {

bool overridden = false;
SystemVersion override_version;

}  // namespace

SystemVersion system_version() {
    if (overridden) return override_version;
    SystemVersion version;
    utsname names{};
    if (uname(&names) != 0) return version;
    // The release reads like "6.1.0-18-amd64": major, a dot, minor, the rest.
    char* rest = nullptr;
    version.major = static_cast<int>(std::strtol(names.release, &rest, 10));
    if (rest != nullptr && *rest == '.')
        version.minor = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
    return version;
}

void set_system_version_override(const SystemVersion* version) {
    overridden = version != nullptr;
    if (overridden) override_version = *version;
}

void host_name(char* buffer, size_t room) {
    if (room == 0) return;
    // gethostname need not terminate a name that fills the buffer.
    if (gethostname(buffer, room) != 0 || buffer[0] == '\0') {
        snprintf(buffer, room, "%s", "unknown");
        return;
    }
    buffer[room - 1] = '\0';
}

void random_identifier(char (&text)[33]) {
    unsigned char bytes[16] = {};
    // Without a random source the bytes not given stay zero.
    kernel_random_bytes(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[32] = '\0';
}

// The build passes the project's version.
#ifndef VEXBENCH_VERSION
#error "VEXBENCH_VERSION must name the program's version"
#endif

const char* program_version() {
    return VEXBENCH_VERSION;
}

void refuse_writes_past_the_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
}
