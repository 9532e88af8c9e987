// Fault injection into the file operations, for tests of the error paths.
//
// Every file operation of the platform (open, seek, read, write, close,
// duplicate, delete, lock and unlock requests, and the text-file opens, reads
// and writes) counts as one call; closing a text file counts as a close. A
// plan fails the N-th counted call of the chosen kinds, once or from then on,
// with the given errno, the way a server would refuse it. A failing call does
// nothing (a failing write stores nothing), except that a failing close still
// releases the descriptor, so that a test of the error path leaks nothing.
#pragma once

#include <cerrno>

enum FileOpKind : unsigned {
    op_open = 1u << 0,
    op_seek = 1u << 1,
    op_read = 1u << 2,
    op_write = 1u << 3,
    op_close = 1u << 4,
    op_duplicate = 1u << 5,
    op_delete = 1u << 6,
    op_lock = 1u << 7,
    op_unlock = 1u << 8,
    op_text_open = 1u << 9,
    op_text_read = 1u << 10,
    op_text_write = 1u << 11,
    op_all = 0xFFFu,
};

struct FaultPlan {
    unsigned kinds = op_all;  // which calls count and can fail
    long fail_at = 0;         // 1-based index among counted calls; 0 = never
    bool persistent = false;  // fail every counted call from fail_at on
    int error = EIO;          // errno the failing call leaves behind
};

void inject_faults(const FaultPlan& plan);
void clear_faults();
// Counted calls since the last inject_faults or clear_faults (all kinds when
// no plan is active); lets a sweep find how many calls an action makes.
long counted_file_calls();
// How many calls have been failed since the plan was set.
long injected_failures();
// The kinds of the calls failed since the plan was set (FileOpKind bits), so
// that a sweep can tell which outcomes a run may have: a work file may stay
// behind only when a delete was failed, a report may be missing only when
// its file could not be opened or written.
unsigned failed_kinds();

// What the check of every file call reads. Every file operation passes the
// check, a load's steps some hundred thousand times a second: without a plan
// the check is a count and a branch in the calling code, not a call of its
// own. Only this module writes them.
namespace fault_check {
inline bool plan_active = false;
inline long calls = 0;
// The check of a call while a plan is active.
bool planned_strike(FileOpKind kind);
}  // namespace fault_check

// Used by the platform's own file code: counts the call and tells whether it
// must fail (errno is then set).
inline bool fault_strikes(FileOpKind kind) {
    if (!fault_check::plan_active) [[likely]] {
        ++fault_check::calls;
        return false;
    }
    return fault_check::planned_strike(kind);
}
