/*
 * Creates and removes files under random names. create_own_file draws a fresh part from
 * random_part for each attempt and lets the exclusive open decide whether the name was free. Parts
 * planned by a test are used up first, in order, before the kernel's random bytes are asked for.
 */
#include "platform/own_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "platform/random.h"

namespace {

std::deque<std::string> planned_parts;

// Names tried before giving up: with 64 random bits a second try already
// means that someone plants at the names this program makes.
constexpr int create_attempts = 8;

}  // namespace

std::string random_part(int bytes) {
    // A planned part is returned as it stands, whatever its length; the bytes argument does not
    // apply to it.
    if (!planned_parts.empty()) {
        std::string part = planned_parts.front();
        planned_parts.pop_front();
        return part;
    }
    unsigned char random[32] = {};
    if (bytes > static_cast<int>(sizeof random)) bytes = sizeof random;
    // Without any entropy source at all: what was given, and zeros.
    kernel_random_bytes(random, static_cast<size_t>(bytes));
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", random[i]);
        text += digits;
    }
    return text;
}

int create_own_file(const std::string& directory, const std::string& prefix,
                    const std::string& suffix, std::string& path) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        path = directory + "/" + prefix + random_part() + suffix;
        int file;
        do {
            file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (file < 0 && errno == EINTR);
        if (file >= 0) return file;
        // Only a taken name is worth another attempt; other errors would meet the next name too,
        // and errno is left for the caller.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool remove_own_file(const std::string& path) {
    // Fifty tries 100 ms apart give a busy file about five seconds. A name already absent counts
    // as removed.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        if (errno != EBUSY) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void set_random_parts_for_tests(const std::vector<std::string>& parts) {
    planned_parts.assign(parts.begin(), parts.end());
}
