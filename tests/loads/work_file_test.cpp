#include "loads/work_file.h"

#include <cerrno>
#include <functional>
#include <string>

#include "console/console_io.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "loads_test_support.h"
#include "platform/faults.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "support/test_support.h"

namespace {

class WorkFileTest : public StationTest {
  protected:
    WorkFileTest() { set_process_number(3114); }
};

TEST_F(WorkFileTest, AWorkFileThatCannotBeOpenedIsReportedAndNothingIsLeft) {
    const std::function<void()> loads[] = {[] { network_speed_load(); },
                                           [] { disk_access_load(102400); }};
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
        EXPECT_TRUE(entries_besides_records().empty());
        set_console_device(&*screen);
    }
}

// A file server may refuse a delete for a moment after the close (smbnetfs
// answers EBUSY until the file's release has reached it). The clock's waits
// between the tries count here, and the refusals end after so many of them.
class RefusingForAWhileClock : public TestClock {
  public:
    void sleep_hundredths(int hundredths) override {
        slept += hundredths;
        if (++sleeps == refusals) clear_faults();
    }
    int refusals = 0;
    int sleeps = 0;
    int slept = 0;
};

// The stop action of either load asks again while the server refuses, for
// about two seconds: a refusal that ends in that time goes unseen, one that
// lasts longer names the file that stays, and waits for a key.
TEST_F(WorkFileTest, ARefusedDeleteIsAskedAgainThenTheFileIsNamed) {
    const std::function<void()> loads[] = {[] { network_speed_load(); },
                                           [] { disk_access_load(10240); }};
    const struct {
        int refusals;  // waits before the delete goes through
        bool named;
    } cases[] = {{1, false}, {4, false}, {20, false}, {21, true}, {100000, true}};
    for (const auto& load : loads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.refusals);
            RefusingForAWhileClock clock;
            clock.refusals = c.refusals;
            set_clock(&clock);
            MemoryConsole console;
            set_console_device(&console);
            script_runs(console, {{10, 'N'}});
            static std::string at_key;
            at_key = "<no key>";
            on_question(console, [](MemoryConsole& s) {
                at_key = s.trimmed_from(22, 15);
                return ' ';
            });
            inject_faults(FaultPlan{op_delete, 1, true, EBUSY});
            load();
            clear_faults();
            set_clock(nullptr);
            set_console_device(&*screen);
            if (c.named) {
                EXPECT_EQ(at_key, "Cannot delete work file: TMP03114");
                EXPECT_EQ(console.trimmed_from(22, 15), "") << "the message goes with the key";
                EXPECT_GE(clock.slept, 150);
                EXPECT_LE(clock.slept, 250);
                EXPECT_TRUE(exists("TMP03114"));
                delete_file("TMP03114");
            } else {
                EXPECT_EQ(at_key, "<no key>");
                EXPECT_EQ(clock.sleeps, c.refusals);
                EXPECT_FALSE(exists("TMP03114"));
            }
            EXPECT_TRUE(entries_besides_records().empty());
        }
    }
}

}  // namespace
