// The setup as the program's actions take it: beside the twelve texts that
// the screens and the setup file show, the values those texts stand for,
// parsed once, when the table is normalised. An action is given these
// values; nothing parses a setup text again where it is used.
#pragma once

#include <cstdint>

#include "setup/setup_limits.h"

// The twelve items by name, in the order of the table, the setup menu and
// the lines of the setup file. The menu key of each is its label's first
// character (0 to 9, A, B).
enum class SetupItemId : int {
    evaluator,
    lan_name,
    comment,
    timed_sizes,
    disk_size,
    depth,
    work_file,
    index_file,
    data_file,
    text_results,
    csv_results,
    beep,
};

struct SetupValues {
    // Texts as the table holds them (the names normalised to upper case).
    const char* evaluator = "";
    const char* lan_name = "";
    const char* comment = "";
    const char* work_file_template = "";
    const char* index_file = "";
    const char* data_file = "";
    const char* text_result_file = "";
    const char* csv_result_file = "";

    // Item 3: the TIMED Test's file size and up to max_record_sizes record
    // sizes (1 to largest_record_size each), ended by a 0.
    int32_t timed_file_size = 0;
    int32_t record_sizes[record_sizes_room] = {};
    // Where item 3's text holds its two parts, for a screen that shows them
    // apart: the file size's text is timed_size_text_length characters from
    // timed_size_text_at, the record sizes' text begins at record_sizes_text_at.
    int16_t timed_size_text_at = 0;
    int16_t timed_size_text_length = 0;
    int16_t record_sizes_text_at = 0;

    // Item 4: the hard disk access load's work file size, with no range of
    // its own (a size that wrapped reads as what it wrapped to).
    int32_t disk_file_size = 0;
    // Item 5: the B-tree depth, always within depth_in_range.
    int16_t data_base_depth = 0;
    // Item B.
    bool beep = true;
};

// How many record sizes values.record_sizes holds.
int record_size_count(const SetupValues& values);

// The one range rule of the depth, for the setup menu, the setup file, the
// command lines and the build alike: from shallowest_data_base to
// deepest_data_base levels; a depth outside is taken to the nearer end.
int16_t depth_in_range(int32_t depth);
// Whether a depth given as it stands (a command-line number) is in range.
constexpr bool depth_within_range(long depth) {
    return depth >= shallowest_data_base && depth <= deepest_data_base;
}
