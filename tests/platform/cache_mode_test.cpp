// The cache modes on real files in a fresh directory: the words, dropping a
// file's pages, and what O_DIRECT needs of the directory's file system.
#include "platform/cache_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mounts.h"
#include "support/test_support.h"

namespace {

// The file's pages that are in the page cache.
long resident_pages(int descriptor, size_t length) {
    // Mapping the file reads none of it in, so the count shows what the cache held before the
    // call. An empty file cannot be mapped and gives -1.
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    if (map == MAP_FAILED) return -1;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // One byte for each page, with a partial last page rounded up: with 4096-byte pages, 1048576
    // bytes need 256 entries and one byte more needs 257.
    std::vector<unsigned char> in_core((length + page - 1) / page);
    // A failed mincore leaves -1, which satisfies neither the check for more than 0 pages nor the
    // one for exactly 0.
    long resident = -1;
    if (mincore(map, length, in_core.data()) == 0) {
        resident = 0;
        // Only the lowest bit says that the page is resident; the other bits are reserved.
        for (const unsigned char flags : in_core) resident += flags & 1;
    }
    munmap(map, length);
    return resident;
}

bool in_memory_here() {
    char type[mount_type_room] = "";
    return mount_type_of(".", type, sizeof type) &&
           (std::strcmp(type, "tmpfs") == 0 || std::strcmp(type, "ramfs") == 0);
}

int file_of(const std::string& bytes) {
    // The name is relative, so a ScopedTempDir must be in place first. The caller closes the
    // descriptor.
    const int file = open("FILE", O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return file;
}

TEST(CacheMode, WordsAndModesGoBothWays) {
    for (const CacheMode mode : {CacheMode::keep, CacheMode::drop, CacheMode::direct}) {
        CacheMode back = CacheMode::keep;
        ASSERT_TRUE(cache_mode_of_word(cache_mode_word(mode), back));
        EXPECT_EQ(back, mode);
    }
    // Starting from a value other than the default shows that a refused word leaves the output
    // alone, rather than resetting it to keep.
    CacheMode untouched = CacheMode::drop;
    for (const char* word : {"", "Keep", "directly", "none"})
        EXPECT_FALSE(cache_mode_of_word(word, untouched)) << word;
    EXPECT_FALSE(cache_mode_of_word(nullptr, untouched));
    EXPECT_EQ(untouched, CacheMode::drop);
    EXPECT_EQ(cache_mode(), CacheMode::keep) << "the default leaves the cache alone";
}

TEST(CacheMode, DroppingLeavesNoPageOfTheFileInTheCache) {
    ScopedTempDir dir;
    if (in_memory_here()) GTEST_SKIP() << "a file system in memory keeps its pages";
    const size_t length = 1 << 20;
    const int file = file_of(std::string(length, 'x'));
    // Without this check, a count of 0 after the drop could just mean that nothing was ever
    // cached.
    ASSERT_GT(resident_pages(file, length), 0) << "what was just written is cached";
    // The pages were written a moment ago and may still be dirty. Linux discards only clean pages,
    // so the drop has to get them to disk first.
    EXPECT_TRUE(drop_cached_pages(file));
    // This count must come before the pread below, which brings the last page back into the cache.
    EXPECT_EQ(resident_pages(file, length), 0);
    char byte = 0;
    EXPECT_EQ(pread(file, &byte, 1, length - 1), 1) << "the file itself is whole";
    EXPECT_EQ(byte, 'x');
    close(file);
}

TEST(CacheMode, TheDirectUnitIsFoundOnAProbeThatGoesAgain) {
    ScopedTempDir dir;
    std::string problem;
    const int32_t unit = direct_transfer_unit(".", problem);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{}) << "the probe file goes";
    // A unit of 0 means that direct transfers cannot be used here, and the reason must then be
    // given.
    if (unit == 0) {
        EXPECT_FALSE(problem.empty());
        GTEST_SKIP() << "no O_DIRECT here: " << problem;
    }
    EXPECT_TRUE(unit == 1 || unit == 512 || unit == 1024 || unit == 2048 || unit == 4096) << unit;

    // The file's bytes through a second descriptor with O_DIRECT, and
    // through the first once it is switched.
    std::string bytes(3 * 4096, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const int file = file_of(bytes);
    ASSERT_TRUE(drop_cached_pages(file));
    // O_DIRECT needs the buffer address, offset and length aligned; 4096 is a multiple of every
    // unit accepted above. Two pages let the last read ask for 8192 bytes at offset 8192 of a
    // 12288-byte file, where only 4096 remain.
    alignas(direct_buffer_alignment) static char page[2 * 4096];
    const int direct = open_direct_reader(file);
    ASSERT_GE(direct, 0);
    ASSERT_EQ(pread(direct, page, 4096, 4096), 4096);
    EXPECT_EQ(std::string(page, 4096), bytes.substr(4096, 4096));
    EXPECT_EQ(fcntl(direct, F_GETFL) & O_DIRECT, O_DIRECT);
    close(direct);
    ASSERT_TRUE(set_direct_transfers(file, true));
    EXPECT_EQ(fcntl(file, F_GETFL) & O_DIRECT, O_DIRECT);
    // A read past the end comes back short, as without O_DIRECT.
    EXPECT_EQ(pread(file, page, 2 * 4096, 2 * 4096), 4096);
    ASSERT_TRUE(set_direct_transfers(file, false));
    EXPECT_EQ(fcntl(file, F_GETFL) & O_DIRECT, 0);
    close(file);
}

TEST(CacheMode, AFileSystemInMemoryHasNoCacheToGoAround) {
    ScopedTempDir dir;
    std::string problem;
    {
        // The mount entry lasts only for this block, so the NODIR call below runs without it.
        const CurrentDirectoryMounted tmpfs("", "rw - tmpfs tmpfs rw");
        ASSERT_FALSE(tmpfs.real().empty());
        EXPECT_EQ(direct_transfer_unit(".", problem), 0);
    }
    EXPECT_EQ(problem, "tmpfs keeps its files in memory");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{});
    // A directory that is not there has no unit either.
    EXPECT_EQ(direct_transfer_unit("NODIR", problem), 0);
    // The text still held the tmpfs reason, so finding this one shows that the second failure
    // wrote its own.
    EXPECT_NE(problem.find("cannot make a probe file"), std::string::npos) << problem;
}

}  // namespace
