// A FUSE file system for the lock probe's tests: it passes every file
// operation through to a backing directory but grants every byte-range lock
// request, as some network file systems do. On it, two stations would both
// "hold" the same record.
//
// With --stale-reads it also answers reads as a client with a cache of its
// own does: a file's contents and length stay as they were when it was first
// opened for reading through this mount, whatever others write to the
// backing file afterwards (writes through this mount are seen).
//
// With --busy-while-open it refuses, as smbnetfs does, to remove a file that
// is open through this mount (EBUSY); the kernel tells it of a close only
// after close() has returned, so a removal right after a close may be
// refused too. With --busy-removals=PREFIX it refuses every removal of a
// name that begins with PREFIX. With --direct-io every read and write goes
// to it, none is answered from the kernel's page cache.
//
// Usage: fake_lock_fs [--stale-reads] [--busy-while-open] [--busy-removals=PREFIX]
//                     [--direct-io] BACKING-DIR MOUNT-POINT [fuse options]
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::string backing;

std::string real(const char* path) {
    return backing + path;
}

// The cache of --stale-reads: contents by path. fuse_main serves requests
// from several threads.
bool stale_reads = false;
std::map<std::string, std::string> cached;
std::mutex cached_mutex;

void cache_on_first_read(const char* path, int flags) {
    if (!stale_reads || (flags & O_ACCMODE) != O_RDONLY) return;
    std::lock_guard<std::mutex> hold(cached_mutex);
    if (cached.count(path) != 0) return;
    const int fd = open(real(path).c_str(), O_RDONLY);
    if (fd < 0) return;
    std::string contents;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) contents.append(chunk, static_cast<size_t>(n));
    close(fd);
    cached[path] = contents;
}

// --busy-while-open: how often each path is open through this mount.
bool busy_while_open = false;
std::map<std::string, int> open_count;
std::string busy_prefix;
bool direct_io = false;

void opened(const char* path) {
    std::lock_guard<std::mutex> hold(cached_mutex);
    ++open_count[path];
}

int fs_getattr(const char* path, struct stat* info, fuse_file_info*) {
    if (lstat(real(path).c_str(), info) != 0) return -errno;
    std::lock_guard<std::mutex> hold(cached_mutex);
    const auto found = cached.find(path);
    if (found != cached.end() && S_ISREG(info->st_mode))
        info->st_size = static_cast<off_t>(found->second.size());
    return 0;
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* dir = opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (dirent* entry = readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    closedir(dir);
    return 0;
}

int fs_open(const char* path, fuse_file_info* file) {
    const int fd = open(real(path).c_str(), file->flags);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    cache_on_first_read(path, file->flags);
    opened(path);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = open(real(path).c_str(), file->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    opened(path);
    return 0;
}

int fs_read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    {
        std::lock_guard<std::mutex> hold(cached_mutex);
        const auto found = cached.find(path);
        if (found != cached.end()) {
            const std::string& contents = found->second;
            if (static_cast<size_t>(offset) >= contents.size()) return 0;
            const size_t n = std::min(size, contents.size() - static_cast<size_t>(offset));
            std::memcpy(buffer, contents.data() + offset, n);
            return static_cast<int>(n);
        }
    }
    const ssize_t n = pread(static_cast<int>(file->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_write(const char* path, const char* buffer, size_t size, off_t offset,
             fuse_file_info* file) {
    const ssize_t n = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    if (n < 0) return -errno;
    std::lock_guard<std::mutex> hold(cached_mutex);
    const auto found = cached.find(path);
    if (found != cached.end()) {
        std::string& contents = found->second;
        if (contents.size() < static_cast<size_t>(offset) + static_cast<size_t>(n))
            contents.resize(static_cast<size_t>(offset) + static_cast<size_t>(n));
        contents.replace(static_cast<size_t>(offset), static_cast<size_t>(n), buffer,
                         static_cast<size_t>(n));
    }
    return static_cast<int>(n);
}

int fs_truncate(const char* path, off_t size, fuse_file_info* file) {
    const int result = file != nullptr ? ftruncate(static_cast<int>(file->fh), size)
                                       : truncate(real(path).c_str(), size);
    if (result != 0) return -errno;
    std::lock_guard<std::mutex> hold(cached_mutex);
    const auto found = cached.find(path);
    if (found != cached.end()) found->second.resize(static_cast<size_t>(size));
    return 0;
}

int fs_unlink(const char* path) {
    std::lock_guard<std::mutex> hold(cached_mutex);
    const char* name = std::strrchr(path, '/');
    name = name == nullptr ? path : name + 1;
    if (!busy_prefix.empty() && std::strncmp(name, busy_prefix.c_str(), busy_prefix.size()) == 0)
        return -EBUSY;
    const auto open = open_count.find(path);
    if (busy_while_open && open != open_count.end() && open->second > 0) return -EBUSY;
    if (unlink(real(path).c_str()) != 0) return -errno;
    cached.erase(path);
    return 0;
}

// vexbench-check writes its files beside and renames them into place.
int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    if (rename(real(from).c_str(), real(to).c_str()) != 0) return -errno;
    std::lock_guard<std::mutex> hold(cached_mutex);
    cached.erase(to);
    const auto found = cached.find(from);
    if (found != cached.end()) {
        cached[to] = found->second;
        cached.erase(from);
    }
    const auto open = open_count.find(from);
    if (open != open_count.end()) {
        open_count[to] += open->second;
        open_count.erase(from);
    }
    return 0;
}
int fs_mkdir(const char* path, mode_t mode) {
    return mkdir(real(path).c_str(), mode) == 0 ? 0 : -errno;
}
int fs_rmdir(const char* path) {
    return rmdir(real(path).c_str()) == 0 ? 0 : -errno;
}

int fs_release(const char* path, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
    std::lock_guard<std::mutex> hold(cached_mutex);
    if (path != nullptr && --open_count[path] <= 0) open_count.erase(path);
    return 0;
}

int fs_fsync(const char*, int, fuse_file_info* file) {
    return fsync(static_cast<int>(file->fh)) == 0 ? 0 : -errno;
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

// The fault under test: every lock is granted, and a test for a conflicting
// lock never finds one.
int fs_lock(const char*, fuse_file_info*, int command, struct flock* lock) {
    if (command == F_GETLK) lock->l_type = F_UNLCK;
    return 0;
}

int fs_flock(const char*, fuse_file_info*, int) {
    return 0;
}

// A file deleted while another process is still closing it goes at once,
// rather than lingering under a hidden name.
void* fs_init(fuse_conn_info*, fuse_config* config) {
    config->hard_remove = 1;
    if (direct_io) config->direct_io = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string busy_option = "--busy-removals=";
    while (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--stale-reads") == 0) {
            stale_reads = true;
        } else if (std::strcmp(argv[1], "--busy-while-open") == 0) {
            busy_while_open = true;
        } else if (std::strcmp(argv[1], "--direct-io") == 0) {
            direct_io = true;
        } else if (busy_option.compare(0, busy_option.size(), argv[1], busy_option.size()) == 0) {
            busy_prefix = argv[1] + busy_option.size();
        } else {
            break;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s [--stale-reads] [--busy-while-open] [--busy-removals=PREFIX] "
                     "[--direct-io] BACKING-DIR MOUNT-POINT [fuse options]\n",
                     argv[0]);
        return 2;
    }
    char resolved[4096];
    if (realpath(argv[1], resolved) == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    backing = resolved;
    fuse_operations operations{};
    operations.getattr = fs_getattr;
    operations.readdir = fs_readdir;
    operations.open = fs_open;
    operations.create = fs_create;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.truncate = fs_truncate;
    operations.unlink = fs_unlink;
    operations.rename = fs_rename;
    operations.mkdir = fs_mkdir;
    operations.rmdir = fs_rmdir;
    operations.release = fs_release;
    operations.fsync = fs_fsync;
    operations.utimens = fs_utimens;
    operations.lock = fs_lock;
    operations.flock = fs_flock;
    operations.init = fs_init;
    // fuse_main takes the program name, the mount point and the options.
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &operations, nullptr);
}
