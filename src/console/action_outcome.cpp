/*
 * Puts a failed file write into words: the cause from errno, the prefix from how far the write
 * got.
 */
#include "console/action_outcome.h"

#include <cerrno>
#include <cstring>

std::string failure_reason(int error) {
    switch (error) {
        case ELOOP:
            return "a symbolic link, which is not followed";
        case EISDIR:
            return "a directory";
        case EINVAL:
            return "not a regular file";
        default:
            return std::strerror(error);
    }
}

// Written::whole also gets "Cannot write: ", so ask only about a result that failed.
const char* failure_words(Written written) {
    return written == Written::not_opened ? "Cannot open: " : "Cannot write: ";
}
