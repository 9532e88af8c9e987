#include "loads/work_file.h"

#include <cerrno>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/own_files.h"
#include "platform/text.h"

namespace {

// Twenty waits of a tenth of a second: about two seconds in all, on the
// installed clock (a test's clock makes them instant).
constexpr int delete_retries = 20;
constexpr int hundredths_between_deletes = 10;

}  // namespace

FileHandle open_work_file(const char* template_text, char (&name)[temp_name_room],
                          ActionOutcome& outcome) {
    copy_text(name, sizeof name, template_text);
    // The rule's report is not needed: the name as it leaves it is used, so
    // a template without six trailing X still names a file.
    const FileHandle handle = open_own_temp_file(name, Sharing::deny_none);
    if (handle < 0) {
        show_message(outcome, 10, 15, "Cannot open temporary file: ", name);
        pause_at(12, 15, "Press any key to continue.", "");
    }
    return handle;
}

void abandon_work_file(ActionOutcome& outcome, FileHandle handle, const char* name,
                       const char* first, const char* second) {
    show_message(outcome, 10, 15, first, second);
    pause_at(12, 15, "Press any key to continue.", "");
    close_file(handle);
    delete_work_file(name, 15, outcome);
    outcome.result = 1;
}

int16_t delete_work_file(const char* name, int16_t column, ActionOutcome& outcome) {
    // sshfs kept a hidden copy (.fuse_hidden...) of a work file deleted the
    // moment after its close: the client had not heard of the close yet.
    wait_for_fuse_to_hear_of_close(name);
    for (int retry = 0;; ++retry) {
        // A file that is no longer there is not left behind.
        if (delete_file(name) == 0 || errno == ENOENT) {
            work_file_gone(name);
            return 0;
        }
        if (retry == delete_retries) break;
        current_clock().sleep_hundredths(hundredths_between_deletes);
    }
    pause_with_message(outcome, 22, column, "Cannot delete work file: ", name);
    return 1;
}
