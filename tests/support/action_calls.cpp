/*
 * Turns calls with a few plain arguments into runs of the real actions. The load, build and timed
 * wrappers start from a copy of setup_values(), overwrite the fields their arguments stand for,
 * call the overload that takes the setup and hand back its result alone. The series and save
 * wrappers pass their rows on directly, with a local outcome that is dropped. The one shared state
 * is the list of record sizes, which use_record_sizes fills and timed_test applies until
 * forget_record_sizes is called.
 */
#include "support/action_calls.h"

#include "database/data_base_build.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "setup/setup_table.h"
#include "timed/timed_action.h"

namespace {

// Kept apart from the list, so that an empty list, stored as all zeros, still counts as given.
bool record_sizes_given = false;
int32_t given_record_sizes[record_sizes_room] = {};

}  // namespace

void use_record_sizes(std::initializer_list<int32_t> sizes) {
    // The count runs on from the copying into the zero fill: {512, 1024} leaves it at 2, and the
    // slots from 2 on become 0, so no size of an earlier call survives. Sizes beyond
    // record_sizes_room are dropped.
    int count = 0;
    for (int32_t size : sizes)
        if (count < record_sizes_room) given_record_sizes[count++] = size;
    while (count < record_sizes_room) given_record_sizes[count++] = 0;
    record_sizes_given = true;
}

void forget_record_sizes() {
    // The old sizes stay in the array; timed_test does not look at them while the flag is false.
    record_sizes_given = false;
}

SetupValues setup_with_data_base(const char* index_name, const char* data_name) {
    SetupValues setup = setup_values();
    setup.index_file = index_name;
    setup.data_file = data_name;
    return setup;
}

int16_t network_speed_load() {
    // Not a recursion: the argument selects the overload that takes the setup values.
    return network_speed_load(setup_values()).result;
}

int16_t disk_access_load(int32_t size) {
    SetupValues setup = setup_values();
    setup.disk_file_size = size;
    return disk_access_load(setup).result;
}

int16_t data_base_load(const char* index_name, const char* data_name) {
    return data_base_load(setup_with_data_base(index_name, data_name)).result;
}

int16_t build_data_base(const char* index_name, const char* data_name, int16_t levels) {
    SetupValues setup = setup_with_data_base(index_name, data_name);
    setup.data_base_depth = levels;
    return build_data_base(setup).result;
}

int16_t timed_test(int32_t file_size, const char* template_text) {
    SetupValues setup = setup_values();
    setup.timed_file_size = file_size;
    setup.work_file_template = template_text;
    // Replaces the whole list, zeros included, in this call's copy only.
    if (record_sizes_given) {
        for (int i = 0; i < record_sizes_room; ++i) setup.record_sizes[i] = given_record_sizes[i];
    }
    return timed_test(setup).result;
}

int16_t run_series(TimedTestRow& row, int32_t file_size, const char* work_file_name,
                   const char* load_type) {
    // Declared ahead of screen, which is built from it.
    ActionOutcome outcome;
    const SeriesScreen screen{load_type, setup_values().lan_name, outcome};
    char name[temp_name_room];
    copy_text(name, sizeof name, work_file_name);
    return run_series(row, file_size, name, no_letter, screen);
}

namespace {

TimedResults run_of(const TimedTestRow* rows, int count, int32_t file_size, const char* load_type,
                    double total_test_time, bool terminated) {
    // Text and CSV saves pass terminated as false, and the precise save passes a total time of
    // 0.0, since their callers supply no such value.
    return TimedResults{rows, count, file_size, load_type, total_test_time, terminated};
}

}  // namespace

int16_t save_text_results(const TimedTestRow* rows, int count, int32_t file_size,
                          const char* load_type, double total_test_time) {
    ActionOutcome outcome;
    return save_text_results(run_of(rows, count, file_size, load_type, total_test_time, false),
                             setup_values(), outcome);
}

int16_t save_csv_results(const TimedTestRow* rows, int count, int32_t file_size,
                         const char* load_type, double total_test_time) {
    ActionOutcome outcome;
    return save_csv_results(run_of(rows, count, file_size, load_type, total_test_time, false),
                            setup_values(), outcome);
}

int16_t save_precise_results(const TimedTestRow* rows, int count, int32_t file_size,
                             const char* load_type, bool terminated) {
    ActionOutcome outcome;
    return save_precise_results(run_of(rows, count, file_size, load_type, 0.0, terminated),
                                setup_values(), outcome);
}
