#include "loads/work_file.h"

#include "platform/text.h"
#include "setup/setup_table.h"
#include "shell/console.h"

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
