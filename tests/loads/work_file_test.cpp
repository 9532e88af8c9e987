#include "loads/work_file.h"

#include <functional>
#include <string>

#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "loads_test_support.h"
#include "platform/console_io.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

class WorkFileTest : public StationTest {
protected:
    WorkFileTest() { set_process_number(3114); }
};

TEST_F(WorkFileTest, AWorkFileThatCannotBeOpenedIsReportedAndNothingIsLeft) {
    const std::function<void()> loads[] = {network_speed_load, [] { disk_access_load(102400); }};
    for (const auto& load : loads) {
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        copy_text(setup_value('6'), setup_value_room, "missing/TMPXXXXX");
        on_question(screen_now, [](MemoryConsole& s) {
            EXPECT_EQ(s.trimmed_from(10, 15), "Cannot open temporary file: missing/TMP03114");
            EXPECT_EQ(s.trimmed_from(12, 15), "Press any key to continue.");
            return 'x';
        });
        load();
        EXPECT_EQ(screen_now.trimmed_from(12, 15), "");
        EXPECT_EQ(screen_now.trimmed_from(5, 15), "");
        EXPECT_EQ(screen_now.trimmed_from(8, 15), "");
        EXPECT_TRUE(directory_entries().empty());
        set_console_device(&*screen);
    }
}

}  // namespace
