// The temporary-name rule: one template gives the same name throughout a run,
// while stations started at different clock readings get different names.
#pragma once

#include <cstddef>

#include "platform/files.h"
#include "platform/own_files.h"

// Names hold at most this many characters (and a terminator).
constexpr int temp_name_room = 64;

// In place on a name of at most 63 characters: the run of upper-case X that
// ends the name becomes the digits of the process number (rightmost X the
// least significant digit). Exactly six X: when a file of that name exists,
// the leftmost of the six becomes a, b, ... z until the name is free.
// 0 on success, 1 on failure (no X, not six X, or all of a..z taken).
int make_temp_name(char* name);

// Two stations get the same process number when their first use of it fell
// in the same hundredth of a second of the minute (stations started together
// by a script, on clocks kept in step), and the rule alone would then give
// them one work file in the shared directory, which each writes into and
// deletes under the other. So a work file is always created as a new file
// (O_EXCL), and a name that anything has (another station's file, or a link,
// FIFO or file that someone planted) is never opened: with a run of X in the
// template, the leftmost position of the run becomes a, b, ... z until a
// name is free, also when the name is taken at the very moment of creating;
// a template without X names one file, which is created new or not at all.
// No action ever writes, truncates or deletes a file it did not create.

// Where the letter of a name goes: the first position of its template's run
// of X, or no_letter for a template without X (the name the operator chose).
constexpr size_t no_letter = static_cast<size_t>(-1);

// In place on a template: make_temp_name, for a name created later; where
// its letter goes.
size_t apply_temp_name_rule(char* name);

// Creates the work file under the name, as a new file: when the name is
// taken and it has a place for a letter, the next letter from the one it
// holds (a digit: a), until one is free. The handle, or -1 with errno
// (EEXIST when every name was taken, or the one name of a template without
// X is); the name then holds the last one tried.
FileHandle create_work_file(char* name, size_t letter_at, Sharing sharing);

// In place on a template: the rule, then create_work_file from the rule's
// name. When all 27 names are taken the name holds the rule's again.
FileHandle open_own_temp_file(char* name, Sharing sharing);

// A work file is noted from before it is made until it is gone: a
// termination (SIGTERM, a hang-up) removes it with the station's other own
// files, while Ctrl-C leaves it, as the program always has. The station
// says when it has deleted one.
void work_file_gone(const char* name);

// Who else must know of the work files (the rank of a fleet's station, whose
// action runs in a process of its own and may be killed outright): told of
// each one made, with the file it is, and of each one gone.
class WorkFileObserver {
  public:
    virtual void made(const char* name, const FileIdentity& file) = 0;
    virtual void gone(const char* name) = 0;

  protected:
    ~WorkFileObserver() = default;
};
// nullptr: nobody.
void set_work_file_observer(WorkFileObserver* observer);
