#include "platform/replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/signal_cleanup.h"

namespace {

// Room for a hidden name, its dot and the random part within 255 bytes.
constexpr size_t kept_name_length = 200;

// Whether a name may be replaced; false with errno set.
bool may_replace(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        errno = EISDIR;
        return false;
    }
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return !S_ISREG(info.st_mode) || faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

Replacement::~Replacement() {
    abandon();
}

bool Replacement::begin(const std::string& name) {
    const size_t slash = name.rfind('/');
    // "/NAME" lies in the root directory, "NAME" in the current one.
    const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash);
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return begin(name, directory, "." + last.substr(0, kept_name_length) + ".");
}

bool Replacement::begin(const std::string& name, const std::string& directory,
                        const std::string& prefix) {
    abandon();
    failed_step_ = "";
    if (!may_replace(name)) {
        failed_step_ = "replace it";
        return false;
    }
    // Beside the name, so that the rename cannot cross file systems.
    if (!create_own_file(directory, prefix, "", file_, OnSignal::removed)) {
        failed_step_ = "create a file beside it";
        return false;
    }
    name_ = name;
    return true;
}

bool Replacement::write(const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(file_.descriptor, at, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            failed_step_ = "write";
            return false;
        }
        at += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool Replacement::fail(const char* step) {
    failed_step_ = step;
    const int error = errno;
    abandon();
    errno = error;
    return false;
}

bool Replacement::commit_and_close(FileIdentity* identity) {
    if (file_.descriptor < 0) {
        errno = EBADF;
        return fail("commit");
    }
    // A network file system may report a lost write only here.
    if (!commit_to_storage(file_.descriptor)) return fail("commit");
    if (identity != nullptr && !identify_file(file_.descriptor, *identity)) return fail("commit");
    // Linux releases the descriptor even when close says EINTR, which is no
    // failure of the commit.
    const int closed = close(file_.descriptor);
    file_.descriptor = -1;
    if (closed != 0 && errno != EINTR) return fail("close");
    return true;
}

void Replacement::renamed() {
    // The new file's own name is gone with the rename: nothing to remove on
    // a signal any more.
    forget_on_signal(file_.signal_slot);
    file_ = OwnFile();
}

bool Replacement::put_in_place(FileIdentity* placed) {
    FileIdentity identity;
    if (!commit_and_close(placed != nullptr ? &identity : nullptr)) return false;
    if (rename(file_.path.c_str(), name_.c_str()) != 0) return fail("rename into place");
    renamed();
    if (placed != nullptr) *placed = identity;
    return true;
}

bool Replacement::put_in_place_if_free() {
    if (!commit_and_close(nullptr)) return false;
    // A rename that refuses to replace; where the file system has no such
    // rename, a hard link, which refuses the same, and then the new name
    // goes. Both fail with EEXIST when anything has the name.
    if (renameat2(AT_FDCWD, file_.path.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) == 0) {
        renamed();
        return true;
    }
    if (errno == EEXIST) return fail("put in place");
    if (link(file_.path.c_str(), name_.c_str()) != 0) return fail("put in place");
    remove_own_file(file_);
    file_ = OwnFile();
    return true;
}

void Replacement::abandon() {
    if (file_.path.empty()) return;
    close_own_file(file_);
    remove_own_file(file_);
    file_ = OwnFile();
}
