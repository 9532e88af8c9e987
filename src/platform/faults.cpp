/*
 * Keeps one process-wide plan and the tallies of what it did. Setting or clearing a plan restarts
 * them all, so tallies must be read before either.
 */
#include "platform/faults.h"

using fault_check::calls;
using fault_check::plan_active;

namespace {

FaultPlan active_plan;
long failures = 0;
unsigned failed = 0;

}  // namespace

void inject_faults(const FaultPlan& plan) {
    active_plan = plan;
    plan_active = true;
    calls = 0;
    failures = 0;
    failed = 0;
}

void clear_faults() {
    active_plan = FaultPlan{};
    plan_active = false;
    calls = 0;
    failures = 0;
    failed = 0;
}

long counted_file_calls() {
    return calls;
}

long injected_failures() {
    return failures;
}

unsigned failed_kinds() {
    return failed;
}

bool fault_check::planned_strike(FileOpKind kind) {
    if ((active_plan.kinds & kind) == 0) return false;
    // Calls of other kinds have returned already and take no index. With fail_at 0 the count still
    // goes up, so a dry run can number the calls.
    const long index = ++calls;
    if (active_plan.fail_at <= 0) return false;
    const bool strikes =
        active_plan.persistent ? index >= active_plan.fail_at : index == active_plan.fail_at;
    if (!strikes) return false;
    ++failures;
    failed |= kind;
    errno = active_plan.error;
    return true;
}
