#include "loads/disk_access_load.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_io.h"
#include "loads_test_support.h"
#include "platform/faults.h"
#include "platform/random.h"
#include "support//test_support.h"

namespace {

class DiskAccessLoadTest : public StationTest {
  protected:
    DiskAccessLoadTest() { set_process_number(3114); }
    ScopedTestClock clock;
};

// The generator as other stations run it, for comparing draws.
struct ReferenceRandom {
    uint32_t x;
    int next() {
        x = x * 214013u + 2531011u;
        return static_cast<int>((x >> 16) & 0x7FFF);
    }
};

TEST(DiskAccessSizes, BlocksRecordCountsAndTheRangeOfTheDraws) {
    struct Case {
        int32_t size, blocks, record_count, first_offset, last_offset;
    };
    const Case cases[] = {
        {102400, 10, 88, 0, 89175},
        {10241, 2, 8, 0, 7175},
        {1, 1, -1, 0, 0},
        {10240, 1, -1, 0, 0},
        {0, 0, -10, 0, 9225},
        {-1, 0, -10, 0, 9225},
        {-20000, 0, -10, 0, 9225},
        {33597440, 3281, 32767, 0, 32766 * 1025},
        {33597441, 3282, 32776, 0, 32775 * 1025},
        {2047 * 1048576, 209613, 2094074, 0, 2094073 * 1025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        DiskAccessState state;
        set_disk_size(state, c.size);
        EXPECT_EQ(state.blocks, c.blocks);
        EXPECT_EQ(state.record_count, c.record_count);
        // No draw of the file is beyond the bound, and with a block written
        // every record lies wholly inside the file.
        EXPECT_GE(state.offset_bound, c.last_offset);
        if (c.blocks > 0) {
            EXPECT_LE(int64_t{state.offset_bound} + disk_record_size,
                      int64_t{c.blocks} * disk_block_size);
        }
        seed_random(4711);
        std::set<int32_t> seen;
        int32_t low = INT32_MAX, high = INT32_MIN;
        const int draws = c.record_count > 1000 ? 3000000 : 20000;
        for (int i = 0; i < draws; ++i) {
            const int32_t offset = draw_record(state.record_count) * disk_record_size;
            low = std::min(low, offset);
            high = std::max(high, offset);
            if (c.record_count < 1000) seen.insert(offset);
        }
        EXPECT_GE(low, c.first_offset);
        EXPECT_LE(high, c.last_offset);
        if (c.record_count < 1000) {
            EXPECT_EQ(low, c.first_offset);
            EXPECT_EQ(high, c.last_offset);
            EXPECT_EQ(seen.size(), static_cast<size_t>(std::abs(c.record_count)));
        } else {
            // Both ends of a large file are reached.
            EXPECT_LT(low, c.last_offset / 1000);
            EXPECT_GT(high, c.last_offset - c.last_offset / 1000);
        }
    }
}

TEST(DiskAccessSizes, UpToTheLargestSixteenBitCountOneDrawGivesTheRecord) {
    for (const int32_t count : {88, 8, -1, -10, 32767}) {
        seed_random(19);
        ReferenceRandom reference{19};
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(draw_record(count), reference.next() % count);
    }
}

TEST_F(DiskAccessLoadTest, DrawsTheSameRecordsForRunsStartingInTheSameSecond) {
    DiskAccessState state;
    set_disk_size(state, 102400);
    state.handle = open_file("work", open_read_write | open_create, Sharing::deny_none);
    ASSERT_EQ(write_work_file(state), 0);
    auto offsets_of_run = [&](int32_t start_time) {
        start_disk_run(start_time);
        std::vector<int32_t> offsets;
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(disk_access_step(state));
            offsets.push_back(state.offset);
        }
        return offsets;
    };
    const std::vector<int32_t> first = offsets_of_run(0x12345678);
    EXPECT_EQ(offsets_of_run(0x12345678), first);
    // Only the low 16 bits seed.
    EXPECT_EQ(offsets_of_run(0x7FFF5678), first);
    EXPECT_NE(offsets_of_run(0x12345679), first);
    EXPECT_EQ(state.records_read, 200);
    EXPECT_EQ(state.read_errors, 0);
    close_file(state.handle);
}

TEST_F(DiskAccessLoadTest, WritesThePatternAndReadsAtRandomUntilN) {
    struct Case {
        int32_t size;
        long file_bytes;
    };
    for (const Case c : {Case{102400, 102400}, Case{10241, 20480}, Case{1, 10240}}) {
        SCOPED_TRACE(c.size);
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        clock->seconds = 0x12345678;
        script_runs(screen_now, {{7, 'Y'}});
        screen_now.push_key_after_polls(8 + 7, key::escape);
        on_question(screen_now, [c](MemoryConsole& s) {
            const std::string bytes = read_file("TMP03114");
            EXPECT_EQ(static_cast<long>(bytes.size()), c.file_bytes);
            for (size_t k = 0; k < bytes.size(); ++k) {
                if (static_cast<unsigned char>(bytes[k]) != k % 256) {
                    ADD_FAILURE() << "byte " << k;
                    break;
                }
            }
            EXPECT_EQ(s.trimmed_from(10, 15), "14 records");
            return 'N';
        });
        // Each run reseeds from its start: two runs in the same second leave
        // the generator where one run of seven draws leaves it.
        ReferenceRandom reference{0x5678};
        for (int i = 0; i < 7; ++i) reference.next();

        disk_access_load(c.size);

        EXPECT_EQ(random_state(), reference.x);
        EXPECT_EQ(screen_now.trimmed_from(2, 10),
                  "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
        EXPECT_EQ(screen_now.trimmed_from(5, 15), "Load type : Hard Disk Access Load");
        EXPECT_EQ(screen_now.trimmed_from(7, 15), "Using file: TMP03114");
        EXPECT_EQ(screen_now.trimmed_from(8, 15), "Creating work file.");
        EXPECT_EQ(screen_now.trimmed_from(14, 15), "Press the ESC key to suspend load.");
        EXPECT_TRUE(entries_besides_records().empty());
        set_console_device(&*screen);
    }
}

TEST_F(DiskAccessLoadTest, WithoutABlockEveryReadOfTheTenRecordsFails) {
    for (const int32_t size : {0, -1}) {
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        on_question(screen_now, [](MemoryConsole&) {
            EXPECT_EQ(file_size("TMP03114"), 0);
            return 'N';
        });
        screen_now.push_key_after_polls(5, key::escape);
        disk_access_load(size);
        // The line shows the errors before its own read.
        EXPECT_EQ(screen_now.trimmed_from(10, 15), "5 records   4 read errors");
        EXPECT_TRUE(entries_besides_records().empty());
        set_console_device(&*screen);
    }
}

TEST_F(DiskAccessLoadTest, AStepIsOneSeekAndOneReadWithItsLine) {
    DiskAccessState state;
    set_disk_size(state, 102400);
    state.handle = open_file("work", open_read_write | open_create, Sharing::deny_none);
    ASSERT_EQ(write_work_file(state), 0);
    state.records_read = 40000;
    start_disk_run(1);
    clear_faults();
    ASSERT_TRUE(disk_access_step(state));
    EXPECT_EQ(counted_file_calls(), 2);
    // The record read holds the pattern from its offset on.
    for (int i = 0; i < disk_record_size; ++i) {
        ASSERT_EQ(state.buffer[i], (state.offset + i) % 256);
    }
    // Counts are shown in full past 16 bits; the error part once a read failed.
    show_disk_count(state);
    EXPECT_EQ(screen->trimmed_from(10, 15), "40001 records");
    inject_faults({op_read, 1, true, EIO});
    disk_access_step(state);
    disk_access_step(state);
    show_disk_count(state);
    EXPECT_EQ(screen->trimmed_from(10, 15), "40003 records   1 read errors");
    clear_faults();
    close_file(state.handle);
}

// Under --cache direct a step reads the span of whole units that holds its
// record, from the unit its offset lies in, in one read: the record is then
// where its offset puts it in the span. A span running past the end of the
// file reads short, which is no error as long as the record's last byte
// came; a file that ends inside the record is one.
TEST_F(DiskAccessLoadTest, ADirectReadTakesTheAlignedSpanThatHoldsTheRecord) {
    DiskAccessState state;
    // 30720 bytes: 7.5 units of 4096, so the last record's span of 4096
    // reads short.
    set_disk_size(state, 3 * disk_block_size);
    state.handle = open_file("work", open_read_write | open_create, Sharing::deny_none);
    ASSERT_EQ(write_work_file(state), 0);
    const struct {
        int32_t unit;
        int32_t offset;
        int64_t span_end;  // where the read leaves the file position
    } cases[] = {
        {4096, 0, 4096},   {4096, 4000, 8192}, {4096, state.offset_bound, 30720},
        {512, 4000, 5120}, {512, 3072, 4608},  {512, state.offset_bound, 30720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.offset));
        state.direct_unit = c.unit;
        state.read_errors = 0;
        state.buffer.fill(0);
        read_direct_span(state, c.offset);
        EXPECT_EQ(state.read_errors, 0);
        EXPECT_EQ(lseek(state.handle, 0, SEEK_CUR), c.span_end);
        const int32_t at = c.offset % c.unit;
        for (int i = 0; i < disk_record_size; ++i)
            ASSERT_EQ(state.buffer[at + i], (c.offset + i) % 256) << "byte " << i;
    }
    ASSERT_EQ(truncate_file(state.handle, int64_t{state.offset_bound} + disk_record_size - 1), 0);
    read_direct_span(state, state.offset_bound);
    EXPECT_EQ(state.read_errors, 1);
    close_file(state.handle);
}

// The load's loop writes its line again only from the first digit that
// changed. After any number of steps the row must read exactly as if the
// whole line had been written at every step: across carries (9 to 10, 99 to
// 100, 1099 to 1100), over what an earlier line left on the row, and when
// the first failed read adds the error part.
TEST_F(DiskAccessLoadTest, TheLoopsLineReadsAsTheWholeLineAfterEveryStep) {
    DiskAccessState state;
    set_disk_size(state, 102400);
    state.handle = open_file("work", open_read_write | open_create, Sharing::deny_none);
    ASSERT_EQ(write_work_file(state), 0);
    struct Case {
        int64_t records_before;
        int most_steps;
        long failing_read;  // from this read of the run on; 0 for none
    };
    for (const Case c :
         {Case{7, 6, 0}, Case{95, 8, 0}, Case{1095, 9, 0}, Case{996, 7, 3}, Case{0, 12, 11}}) {
        for (int steps = 1; steps <= c.most_steps; ++steps) {
            SCOPED_TRACE("from " + std::to_string(c.records_before) + ", " + std::to_string(steps) +
                         " steps");
            MemoryConsole shown, whole;
            for (MemoryConsole* console : {&shown, &whole}) {
                set_console_device(console);
                show_at(10, 10, "######################################");
            }
            state.records_read = c.records_before;
            state.read_errors = state.shown_read_errors = 0;
            clear_faults();
            if (c.failing_read != 0) inject_faults({op_read, c.failing_read, true, EIO});
            set_console_device(&shown);
            shown.push_key_after_polls(steps, key::escape);
            start_disk_run(1);
            run_disk_steps(state);
            clear_faults();
            set_console_device(&whole);
            show_disk_count(state);
            EXPECT_EQ(shown.row_text(10), whole.row_text(10));
        }
    }
    set_console_device(&*screen);
    close_file(state.handle);
}

// Whenever the screen is looked at between two steps, it shows what writing
// the count line at every step leaves: the records read so far and, once a
// read has failed, the errors before the latest read, the cursor behind the
// line. Over two runs, with reads failing from the 13th on.
TEST_F(DiskAccessLoadTest, EveryLookBetweenStepsShowsTheLineOfTheLastStep) {
    LookingConsole console;
    set_console_device(&console);
    script_runs(console, {{7, 'Y'}, {9, 'N'}});  // steps 1-7 and 8-16
    // Only the record reads count: the plan's 13th read is the 13th step's.
    inject_faults({op_read, 13, true, EIO});
    std::string row10(80, ' ');
    int cursor_row = 16, cursor_column = 39;  // behind "Load starts at: HH:MM:SS"
    long looks = 0;
    console.look = [&](const MemoryConsole& shown, long poll) {
        if (poll == 8) cursor_row = 16, cursor_column = 39;  // the second run's start line
        const long steps = poll <= 7 ? poll : poll - 1;      // poll 7 saw the ESC
        if (steps > 0 && poll != 8) {
            char line[80];
            const long errors = steps - 1 >= 13 ? steps - 1 - 12 : 0;
            int length = std::snprintf(line, sizeof line, "%ld records", steps);
            if (errors != 0) {
                length += std::snprintf(line + length, sizeof line - length, "   %ld read errors",
                                        errors);
            }
            row10 = written_over(row10, 15, line);
            cursor_row = 10, cursor_column = 15 + length;
        }
        SCOPED_TRACE("poll " + std::to_string(poll));
        ++looks;
        EXPECT_EQ(shown.row_text(10), row10);
        EXPECT_EQ(shown.cursor_row(), cursor_row);
        EXPECT_EQ(shown.cursor_column(), cursor_column);
    };
    disk_access_load(102400);
    clear_faults();
    console.look = nullptr;
    EXPECT_EQ(looks, 18);
    EXPECT_EQ(console.trimmed_from(10, 15), "16 records   3 read errors");
    EXPECT_EQ(console.keys_left(), 0u);
    set_console_device(&*screen);
}

TEST_F(DiskAccessLoadTest, AFailedBlockWriteEndsTheLoadAndLeavesNoFile) {
    // While the file is written the creation line shows how far it got (the
    // clock of the test moves 0.3 s per reading, or not at all); the error
    // screen has the creation line as it is, without the figure.
    for (const int clock_step : {30, 0}) {
        MemoryConsole screen_now;
        set_console_device(&screen_now);
        clock->day_step = clock_step;
        on_question(screen_now, [](MemoryConsole& s) {
            EXPECT_EQ(s.row_text(8),
                      std::string(15, ' ') + "Creating work file." + std::string(46, ' '));
            EXPECT_EQ(s.trimmed_from(10, 15), "Error occurred.");
            EXPECT_EQ(s.trimmed_from(12, 15), "Press any key to continue.");
            return ' ';
        });
        inject_faults({op_write, 5, false, ENOSPC});
        disk_access_load(102400);
        clear_faults();
        EXPECT_EQ(screen_now.trimmed_from(8, 15), "Creating work file.");
        EXPECT_EQ(screen_now.trimmed_from(12, 15), "");
        EXPECT_EQ(screen_now.trimmed_from(5, 15), "");
        EXPECT_TRUE(entries_besides_records().empty());
        set_console_device(&*screen);
    }
}

TEST_F(DiskAccessLoadTest, AFullFileSystemEndsTheLoadAndLeavesNoFile) {
    // A file size limit makes the kernel store only part of a block, as a
    // full disk does.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &limit);
    on_question(*screen, [](MemoryConsole& s) {
        EXPECT_EQ(s.trimmed_from(10, 15), "Error occurred.");
        return 'x';
    });
    disk_access_load(102400);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(screen->trimmed_from(10, 15), "Error occurred.");
    EXPECT_TRUE(entries_besides_records().empty());
}

}  // namespace
