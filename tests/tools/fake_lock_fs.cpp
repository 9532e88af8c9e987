// A FUSE file system for the lock probe's tests: it passes every file
// operation through to a backing directory but grants every byte-range lock
// request, as some network file systems do. On it, two stations would both
// "hold" the same record.
//
// Usage: fake_lock_fs BACKING-DIR MOUNT-POINT [fuse options]
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string backing;

std::string real(const char* path) { return backing + path; }

int fs_getattr(const char* path, struct stat* info, fuse_file_info*) {
    return lstat(real(path).c_str(), info) == 0 ? 0 : -errno;
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* dir = opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (dirent* entry = readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    closedir(dir);
    return 0;
}

int fs_open(const char* path, fuse_file_info* file) {
    const int fd = open(real(path).c_str(), file->flags);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = open(real(path).c_str(), file->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t n = pread(static_cast<int>(file->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t n = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_truncate(const char* path, off_t size, fuse_file_info* file) {
    const int result = file != nullptr ? ftruncate(static_cast<int>(file->fh), size) : truncate(real(path).c_str(), size);
    return result == 0 ? 0 : -errno;
}

int fs_unlink(const char* path) { return unlink(real(path).c_str()) == 0 ? 0 : -errno; }
int fs_mkdir(const char* path, mode_t mode) { return mkdir(real(path).c_str(), mode) == 0 ? 0 : -errno; }
int fs_rmdir(const char* path) { return rmdir(real(path).c_str()) == 0 ? 0 : -errno; }

int fs_release(const char*, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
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

int fs_flock(const char*, fuse_file_info*, int) { return 0; }

// A file deleted while another process is still closing it goes at once,
// rather than lingering under a hidden name.
void* fs_init(fuse_conn_info*, fuse_config* config) {
    config->hard_remove = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING-DIR MOUNT-POINT [fuse options]\n", argv[0]);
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
