// What the program needs to know of the operating system itself.
#pragma once

#include <cstddef>

struct SystemVersion {
    int major = 0, minor = 0;
};

// The kernel's major and minor release number (uname).
SystemVersion system_version();
// For tests: the version to report instead (nullptr: the real one).
void set_system_version_override(const SystemVersion* version);

// The host name of this station (gethostname), "unknown" when it has none;
// always terminated within room.
void host_name(char* buffer, size_t room);

// 32 hexadecimal digits from the kernel's random source and a terminator:
// an identifier that no other record, station or run shares.
void random_identifier(char (&text)[33]);

// The version of this program ("2.0"), as its helper programs print it and
// its records carry it.
const char* program_version();

// A write past the file size limit (ulimit -f) is refused (EFBIG) rather
// than ending the program by SIGXFSZ in the middle of an append: every
// program calls this first, so that a report that cannot be written whole
// is taken back and said like any other write that failed.
void refuse_writes_past_the_size_limit();
