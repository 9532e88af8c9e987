/*
 * Keeps the process's one cache mode and makes the system calls that the modes rest on. The mode
 * is a plain variable that starts as keep; dropping pages, probing and O_DIRECT do not look at it,
 * so a caller asks for the mode and chooses the call. The probe for a transfer unit writes and
 * commits a file of its own, reopens it with O_DIRECT and tries reads on it.
 */
#include "platform/cache_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mounts.h"
#include "platform/own_files.h"
#include "platform/regular_files.h"

namespace {

CacheMode chosen = CacheMode::keep;

// In ascending order, since unit_on returns the first unit that works; 1 means that no alignment
// is asked.
constexpr int32_t direct_units[] = {1, 512, 1024, 2048, 4096};
// Room for the largest trial: 4096 bytes at offset 4096 end exactly at 8192, so no trial read runs
// past the end of the probe.
constexpr int32_t probe_length = 2 * direct_buffer_alignment;

// The file systems whose files lie in memory: no transfer goes past a cache.
bool in_memory(const char* type) {
    return std::strcmp(type, "tmpfs") == 0 || std::strcmp(type, "ramfs") == 0;
}

// A short read counts as a failure; a read interrupted by a signal is asked again.
bool read_at(int descriptor, void* buffer, size_t length, off_t offset) {
    ssize_t got;
    do {
        got = pread(descriptor, buffer, length, offset);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(length);
}

// The smallest unit whose reads O_DIRECT takes on the probe, 0 when none.
int32_t unit_on(int direct) {
    alignas(direct_buffer_alignment) static unsigned char buffer[probe_length];
    // At an offset of the unit itself: a unit below the file system's is
    // refused (EINVAL), whatever the buffer.
    for (const int32_t unit : direct_units)
        if (read_at(direct, buffer, static_cast<size_t>(unit), unit)) return unit;
    return 0;
}

}  // namespace

const char* cache_mode_word(CacheMode mode) {
    switch (mode) {
        case CacheMode::keep:
            return "keep";
        case CacheMode::drop:
            return "drop";
        case CacheMode::direct:
            break;
    }
    return "direct";
}

bool cache_mode_of_word(const char* word, CacheMode& mode) {
    for (const CacheMode each : {CacheMode::keep, CacheMode::drop, CacheMode::direct}) {
        // A null word matches nothing, and `mode` keeps its value whenever the result is false.
        if (word != nullptr && std::strcmp(word, cache_mode_word(each)) == 0) {
            mode = each;
            return true;
        }
    }
    return false;
}

void set_cache_mode(CacheMode mode) {
    chosen = mode;
}

CacheMode cache_mode() {
    return chosen;
}

bool drop_cached_pages(FileHandle handle) {
    // The commit comes first because POSIX_FADV_DONTNEED leaves dirty pages in the cache. The drop
    // is tried even when the commit failed.
    const bool committed = commit_to_storage(handle);
    return posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED) == 0 && committed;
}

int32_t direct_transfer_unit(const char* directory, std::string& problem) {
    char type[mount_type_room] = "";
    // When the mount type cannot be found, the probe decides.
    if (mount_type_of(directory, type, sizeof type) && in_memory(type)) {
        problem = std::string(type) + " keeps its files in memory";
        return 0;
    }
    OwnFile probe;
    if (!create_own_file(directory, ".vexbench-direct-", "", probe)) {
        problem = std::string("cannot make a probe file: ") + std::strerror(errno);
        return 0;
    }
    // Two pages of the station's own, written the usual way and committed,
    // then read back with O_DIRECT in ever larger units.
    static const unsigned char zeros[probe_length] = {};
    ssize_t put;
    do {
        put = write(probe.descriptor, zeros, sizeof zeros);
    } while (put < 0 && errno == EINTR);
    int32_t unit = 0;
    if (put == static_cast<ssize_t>(sizeof zeros) && commit_to_storage(probe.descriptor)) {
        const int direct = open_direct_reader(probe.descriptor);
        if (direct < 0) {
            problem = "the file system refuses O_DIRECT";
        } else {
            unit = unit_on(direct);
            if (unit == 0) problem = "the file system takes no O_DIRECT read up to 4096 bytes";
            close(direct);
        }
    } else {
        problem = std::string("cannot write a probe file: ") + std::strerror(errno);
    }
    close_own_file(probe);
    remove_own_file(probe);
    return unit;
}

bool set_direct_transfers(FileHandle handle, bool on) {
    // The present flags are read first because F_SETFL replaces the whole set: O_APPEND, for one,
    // would be lost otherwise.
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0) return false;
    return fcntl(handle, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

FileHandle open_direct_reader(FileHandle handle) {
    return reopen_open_file(handle, O_RDONLY | O_DIRECT);
}
