#include "loads/work_file.h"

#include <cerrno>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "setup/setup_table.h"

namespace {

// Twenty waits of a tenth of a second: about two seconds in all, on the
// installed clock (a test's clock makes them instant).
constexpr int delete_retries = 20;
constexpr int hundredths_between_deletes = 10;

}  // namespace

FileHandle open_work_file(char (&name)[temp_name_room]) {
    copy_text(name, sizeof name, setup_value('6'));
    // The rule's report is not needed: the name as it leaves it is used, so
    // a template without six trailing X still names a file.
    const FileHandle handle = open_own_temp_file(name, Sharing::deny_none);
    if (handle < 0) {
        show_pair_at(10, 15, "Cannot open temporary file: ", name);
        pause_at(12, 15, "Press any key to continue.", "");
    }
    return handle;
}

int16_t delete_work_file(const char* name, int16_t column) {
    for (int retry = 0;; ++retry) {
        // A file that is no longer there is not left behind.
        if (delete_file(name) == 0 || errno == ENOENT) return 0;
        if (retry == delete_retries) break;
        current_clock().sleep_hundredths(hundredths_between_deletes);
    }
    pause_at(22, column, "Cannot delete work file: ", name);
    return 1;
}
