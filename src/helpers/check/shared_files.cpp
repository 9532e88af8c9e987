/*
 * Turns the type bits of a file mode into words for a message, as string literals that the caller
 * must not free.
 */
#include "helpers/check/shared_files.h"

#include <sys/stat.h>

const char* kind_of_file(unsigned mode) {
    // The mask drops the permission bits.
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
