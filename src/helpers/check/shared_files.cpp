#include "helpers/check/shared_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int open_regular(const std::string& path, int flags) {
    int file;
    do {
        file = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return -1;
    struct stat info;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file);
        errno = EINVAL;
        return -1;
    }
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool read_regular(const std::string& path, std::string& contents, size_t limit) {
    contents.clear();
    const int file = open_regular(path, O_RDONLY);
    if (file < 0) return false;
    char chunk[4096];
    bool fits = true;
    for (;;) {
        const ssize_t got = read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fits = false;
            break;
        }
        if (got == 0) break;
        if (contents.size() + static_cast<size_t>(got) > limit) {
            fits = false;
            break;
        }
        contents.append(chunk, static_cast<size_t>(got));
    }
    close(file);
    return fits;
}

const char* kind_of_file(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a directory";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "not a file";
    }
}
