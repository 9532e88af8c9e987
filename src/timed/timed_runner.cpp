#include "timed/timed_runner.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "loads/work_file.h"
#include "platform/cache_mode.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/cycle_clock.h"
#include "platform/monotonic_clock.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "setup/sizes.h"
#include "timed/timed_operations.h"

namespace {

// The five tests: which operation each runs and where its line stands. The
// sequential write is the append run again over the full file.
struct TimedTestEntry {
    TimedOperation operation;
    int16_t screen_row;
    bool reads;  // --cache drop empties the cache of the file before it
};

constexpr TimedTestEntry timed_tests[timed_test_count] = {
    {append_test, 14, false},     {sequential_read_test, 15, true}, {append_test, 16, false},
    {random_read_test, 17, true}, {random_write_test, 18, false},
};

constexpr int16_t label_column = 10;
constexpr int16_t time_column = 40;

// A summary of cycle-clock ticks in nanoseconds.
void draw_series_screen(int32_t file_size, int32_t record_size, const char* work_file_name,
                        const SeriesScreen& screen) {
    char size_text[size_text_room];
    clear_screen();
    show_at(2, 10, title_line);
    show_at(4, 10, timed_test_subtitle);
    // A long load type or LAN name runs on where the console wraps it, onto
    // the start of the next row; each row's own line is drawn after it.
    show_pair_at(6, 10, "Type of load  : ", screen.load_type);
    show_pair_at(7, 10, "LAN under test: ", screen.lan_name);
    show_pair_at(8, 10, "File   name: ", work_file_name);
    set_cursor(9, 10);
    print_formatted("File   size: %s", format_size(file_size, size_text));
    set_cursor(10, 10);
    print_formatted("Record size: %s", format_size(record_size, size_text));
}

}  // namespace

void reset_row(TimedTestRow& row, int32_t record_size) {
    row.record_size = record_size;
    for (double& seconds : row.times) seconds = -1.0;
    for (TestFigures& figures : row.figures) figures = TestFigures{};
}

int16_t run_series(TimedTestRow& row, int32_t file_size, char* work_file_name, size_t letter_at,
                   const SeriesScreen& screen) {
    const int32_t record_size = row.record_size;
    draw_series_screen(file_size, record_size, work_file_name, screen);

    // The station's own file is new for every series: whatever has the name
    // now is someone else's, and the name moves on past it.
    char tried[temp_name_room];
    copy_text(tried, sizeof tried, work_file_name);
    const FileHandle handle = create_work_file(work_file_name, letter_at, Sharing::compatibility);
    if (std::strcmp(tried, work_file_name) != 0) {
        clear_window(8, 10, 8, 79);
        show_pair_at(8, 10, "File   name: ", work_file_name);
    }
    if (handle == -1) {
        show_message(screen.outcome, 12, 10, "Cannot open workfile: ", work_file_name);
        return 1;
    }
    // --cache direct: every transfer of the series goes past the cache
    // (the sizes were found to fit the file system before the test began).
    if (cache_mode() == CacheMode::direct && !set_direct_transfers(handle, true)) {
        show_message(screen.outcome, 12, 10, "Cannot use --cache direct: ", work_file_name);
        close_file(handle);
        delete_work_file(work_file_name, label_column, screen.outcome);
        return 1;
    }
    show_at(12, 10, "Test");
    show_at(13, 10, "----");
    show_at(12, 41, "Time");
    show_at(13, 41, "----");

    int16_t result = 0;
    for (int i = 0; i < timed_test_count && result == 0; ++i) {
        // Before the clock starts: what the test reads comes from the disk
        // or the server, not from the pages the tests before it left.
        if (cache_mode() == CacheMode::drop && timed_tests[i].reads) drop_cached_pages(handle);
        result = run_one_test(timed_tests[i].screen_row, timed_test_labels[i],
                              timed_tests[i].operation, handle, file_size, record_size,
                              row.times[i], &row.figures[i], &screen.outcome);
    }
    close_file(handle);
    delete_work_file(work_file_name, label_column, screen.outcome);

    row.total = 0.0;
    for (double seconds : row.times) row.total = seconds + row.total;
    return result != 0 ? 1 : 0;
}

int16_t run_one_test(int16_t screen_row, const char* label, TimedOperation operation,
                     FileHandle handle, int32_t file_size, int32_t record_size, double& seconds,
                     TestFigures* figures, ActionOutcome* outcome) {
    show_at(screen_row, label_column, label);
    transfer_latencies.clear();
    // The label must be on the screen before the clock starts; nothing but the
    // operation lies between the two readings (the monotonic clock is read
    // in user space, without a system call).
    flush_screen();
    const int32_t start = calendar_time();
    const int64_t start_ns = monotonic_ns();
    const uint64_t start_ticks = cycle_ticks();
    const int16_t result = operation(handle, file_size, record_size);
    const uint64_t end_ticks = cycle_ticks();
    const int64_t end_ns = monotonic_ns();
    if (result != 0) {
        constexpr const char* terminated = "*** Test Terminated ***";
        show_at(screen_row, time_column, terminated);
        if (outcome != nullptr) {
            // The row as it reads: the test's label, and the words in the
            // time's column.
            std::string row_text = label;
            row_text.resize(static_cast<size_t>(time_column - label_column), ' ');
            outcome->add_message(row_text + terminated);
        }
        return 1;
    }
    const int32_t end = calendar_time();
    if (figures != nullptr) {
        figures->start = start;
        figures->ns = end_ns - start_ns;
        figures->transfers = transfer_latencies.count();
        figures->latency =
            in_nanoseconds(summarize(transfer_latencies),
                           nanoseconds_per_tick(end_ns - start_ns, end_ticks - start_ticks));
    }
    seconds = elapsed_seconds(end, start);
    set_cursor(screen_row, time_column);
    print_formatted("%5.1f seconds", seconds);
    return 0;
}
