// A file that takes the place of a name in a directory that other users
// share: its new contents go to a new file of an unguessable name beside it
// (a file of the station's own, see own_files.h), which is committed and
// renamed over the name once it is whole. Whatever stood at the name (a
// symbolic link or a hard link someone planted, another user's file) is
// replaced as a directory entry and never written through, and the old file
// stays whole until the new one is complete: a replacement that fails at any
// step leaves the name as it was and removes the new file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/own_files.h"

class Replacement {
  public:
    Replacement() = default;
    ~Replacement();  // abandons one that was not put in place
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Makes the new file for `name`. The name must hold a regular file that
    // this user may write, a symbolic link, or nothing: a directory is
    // refused (EISDIR, also for a name ending in / . or ..), a FIFO, device
    // or socket (EINVAL), and so is a file this user may not write
    // (read-only, immutable), which the rename would otherwise replace all
    // the same. The new file is ".NAME." and a random part in the name's
    // directory, NAME cut to 200 characters for any file system's limit.
    // False with errno set.
    bool begin(const std::string& name);
    // The same with the new file named `directory`/`prefix` and a random
    // part, for files whose names must tell whose they are.
    bool begin(const std::string& name, const std::string& directory, const std::string& prefix);

    // The new file, open for writing, until it is put in place or abandoned.
    int descriptor() const { return file_.descriptor; }
    // Writes all the bytes at the new file's position; false with errno set
    // (ENOSPC for a write that stores nothing).
    bool write(const void* bytes, size_t count);

    // Commits the new file to storage (fsync), closes it and renames it over
    // the name. False with errno set when a step failed (failed_step() names
    // it); the new file is then gone and the name holds what it held.
    // `placed` receives which file the name holds now.
    bool put_in_place(FileIdentity* placed = nullptr);
    // The same for a name that must hold nothing yet (a result file that is
    // made with its first contents, so that it never stands empty): the new
    // file takes the name only while nothing has it, atomically. False with
    // errno EEXIST when something took the name meanwhile, and the new file
    // is gone.
    bool put_in_place_if_free();
    // What failed, for messages: "replace it" (the name may not be
    // replaced), "create a file beside it", "write", "commit", "close",
    // "rename into place" or "put in place".
    const char* failed_step() const { return failed_step_; }
    // The new file is closed and removed; the name keeps what it held.
    void abandon();

  private:
    bool fail(const char* step);
    // The first steps of putting in place: the commit, the file's identity
    // when asked for, the close; false as fail() leaves it.
    bool commit_and_close(FileIdentity* identity);
    // The new file has been renamed onto the name.
    void renamed();

    std::string name_;
    OwnFile file_;
    const char* failed_step_ = "";
};
