// The program's actions called as the tests have always called them: by the
// arguments the main menu passes, with the rest of the setup as it stands,
// for the action's result alone. Each builds the setup values of the call
// and runs the real action; a test of the outcome itself calls the action
// with its values.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "setup/setup_values.h"
#include "timed/result_files.h"
#include "timed/timed_runner.h"

// The setup values in effect with the data base's names in place of the
// table's.
SetupValues setup_with_data_base(const char* index_name, const char* data_name);

// The record sizes that timed_test below gives the TIMED Test in place of
// the setup's (up to eight, and a ninth for the slot that ends the list),
// until forgotten or the next test begins.
void use_record_sizes(std::initializer_list<int32_t> sizes);
void forget_record_sizes();

int16_t network_speed_load();
int16_t disk_access_load(int32_t size);
int16_t data_base_load(const char* index_name, const char* data_name);
// The depth as given, before the build takes it into its range.
int16_t build_data_base(const char* index_name, const char* data_name, int16_t levels);
int16_t timed_test(int32_t file_size, const char* template_text);
// The series on the name as it stands, with no letter to move on.
int16_t run_series(TimedTestRow& row, int32_t file_size, const char* work_file_name,
                   const char* load_type);
int16_t save_text_results(const TimedTestRow* rows, int count, int32_t file_size,
                          const char* load_type, double total_test_time);
int16_t save_csv_results(const TimedTestRow* rows, int count, int32_t file_size,
                         const char* load_type, double total_test_time);
int16_t save_precise_results(const TimedTestRow* rows, int count, int32_t file_size,
                             const char* load_type, bool terminated);
