// What the fuzz targets share: a scratch directory to work in, whole-file
// writes, a memory console that notices scrolling, and a clear way to fail.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console_io.h"
#include "console/memory_console.h"

namespace fuzz {

// Ends the run as a crash, which libFuzzer reports with the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void expect(bool holds, const char* what) {
    if (!holds) fail(what);
}

// A fresh directory under the temporary directory becomes the current
// directory for the whole run and is removed at exit.
inline void enter_scratch_directory() {
    static std::string path;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexbench-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        fail("no scratch directory");
    path = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    });
}

// A new file each time: truncating an existing one makes the file system
// flush it on close, which would cost more than the run it feeds.
inline void write_whole(const char* name, const uint8_t* data, size_t size) {
    unlink(name);
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot write the input file");
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put <= 0) fail("cannot write the input file");
        data += put;
        size -= static_cast<size_t>(put);
    }
    close(fd);
}

inline std::string read_whole(const char* name) {
    std::string bytes;
    if (std::FILE* file = std::fopen(name, "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

// Every text the program places stays on the 25 rows: a scroll would mean a
// text ran off the bottom and moved the whole screen.
class WatchedConsole : public MemoryConsole {
  public:
    WatchedConsole() { set_console_device(this); }
    ~WatchedConsole() override { set_console_device(nullptr); }
    void write_text(const char* text, size_t length) override {
        MemoryConsole::write_text(text, length);
        if (grid().scrolled()) ++scrolls;
    }
    int scrolls = 0;
};

}  // namespace fuzz
