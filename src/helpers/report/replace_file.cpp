#include "helpers/report/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/random.h"

namespace {

// Twelve letters from the kernel's random source: about 71 bits that no
// other user can guess ahead.
bool random_letters(std::string& text) {
    char letters[13];
    if (!kernel_random_letters(letters, 12)) return false;
    text = letters;
    return true;
}

bool failed(std::string& problem, const char* what) {
    problem = std::string(what) + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool replace_file(const std::string& name, const std::string& contents, std::string& problem) {
    const size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        return failed(problem, "not a file name");
    }
    // Hidden, and short enough for any file system's name limit.
    const std::string stem = directory + "." + base.substr(0, 200) + ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        std::string letters_text;
        if (!random_letters(letters_text)) return failed(problem, "no random name");
        temporary = stem + letters_text;
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(problem, "cannot create a file beside it");
    }
    if (fd < 0) return failed(problem, "cannot create a file beside it");

    const char* data = contents.data();
    size_t left = contents.size();
    bool whole = true;
    while (left > 0) {
        const ssize_t put = write(fd, data, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            whole = failed(problem, "cannot write");
            break;
        }
        data += put;
        left -= static_cast<size_t>(put);
    }
    // A network file system may report a lost write only here; a file
    // system that cannot commit at all (EINVAL) has nothing to lose.
    if (whole && fsync(fd) != 0 && errno != EINVAL && errno != ENOSYS)
        whole = failed(problem, "cannot commit");
    if (close(fd) != 0 && whole) whole = failed(problem, "cannot close");
    if (whole && rename(temporary.c_str(), name.c_str()) != 0)
        whole = failed(problem, "cannot rename into place");
    if (!whole) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
    }
    return whole;
}
