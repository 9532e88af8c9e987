// The hard disk access load (main menu key 2): writes a work file of the
// configured size in 10240-byte blocks, then reads 1025-byte records at
// random record-aligned offsets of it until ESC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/action_outcome.h"
#include "platform/cache_mode.h"
#include "platform/files.h"
#include "setup/setup_values.h"

constexpr int32_t disk_block_size = 10240;
constexpr int32_t disk_record_size = 1025;

// What the load keeps from the writing of the work file to the stop action.
// The counts go on across runs and are kept wide, so the screen keeps
// counting past 32767.
struct DiskAccessState {
    FileHandle handle = -1;
    int32_t blocks = 0;
    int32_t record_count = 0;  // negative for a file of one block or none
    int32_t offset_bound = 0;
    int32_t offset = 0;  // of the latest record read
    int64_t records_read = 0;
    int64_t read_errors = 0;
    int64_t shown_read_errors = 0;  // before the latest read, as its line shows
    // --cache direct: the unit of the O_DIRECT reads, each of which takes
    // the aligned span that holds its record; 0 for reads of the record alone.
    int32_t direct_unit = 0;
    // Holds the i mod 256 pattern while the file is written, then each record
    // read (a page-aligned span of up to 8192 bytes under --cache direct).
    alignas(direct_buffer_alignment) std::array<unsigned char, disk_block_size> buffer{};
};

// Blocks that hold size bytes; none for a size of 0 or less.
int32_t disk_blocks(int32_t size);
// (blocks x 10240 - 11265) / 1025, truncated toward zero: the draws run over
// |record count| records, which all lie inside the file (one block: record 0
// only; no block: records 0 to 9).
int32_t disk_record_count(int32_t blocks);
// The largest offset that a record may be read at; a draw beyond it is skipped.
int32_t disk_offset_bound(int32_t blocks);
// Sets blocks, record count and bound for a work file of the size.
void set_disk_size(DiskAccessState& state, int32_t size);

// The record number of the next draw from the program's random generator,
// from 0 to |record count| - 1. A count that one draw reaches (up to 32768
// records, a file of up to 3281 blocks) takes one value; a larger file takes
// two values, combined, so that every record of it can be drawn.
int32_t draw_record(int32_t record_count);

// Fills the buffer with the pattern and writes the blocks one after another
// from the start of the open file, showing how far it has got behind
// "Creating work file." (row 8), and takes the figure away again at the end.
// 0 when all were written; 1 when a block was not written whole.
int16_t write_work_file(DiskAccessState& state);

// The start of every run: the draws of a run follow from its start time.
void start_disk_run(int32_t start_time);

// One step: draw a record; when its offset is within the bound, count it,
// seek there and read 1025 bytes (a short or failed read counts an error).
// False when the draw was skipped: nothing counted, read or due on screen.
bool disk_access_step(DiskAccessState& state);
// The same step under --cache direct, its read that of read_direct_span.
bool direct_disk_access_step(DiskAccessState& state);
// Under --cache direct, the step's read: from the start of the unit that
// holds the record's offset through the unit that holds its last byte, with
// one read; fewer bytes than reach the record's end count a read error.
void read_direct_span(DiskAccessState& state, int32_t offset);

// The count line after the latest counted step: "<n> records", and once a
// read has failed "   <e> read errors" behind it. Its length.
size_t disk_count_text(const DiskAccessState& state, char* text, size_t room);

// Writes the count line at row 10 from column 15, over the previous line.
void show_disk_count(const DiskAccessState& state);

// The steps of a run until ESC, the count line of each counted step at row
// 10: the load's own loop, which a benchmark drives as it is. The line is the
// console's live line for the run, so the steps only count and the line is
// put together when the screen is looked at.
void run_disk_steps(DiskAccessState& state);

// The load (main menu key 2) on a work file of the setup's disk file size
// (item 4), named from its template. Every run appends its precise record
// (the records read, read errors, step latency and steps a second of that
// run) to the precise result file. Result 0 when the load ran, 1 when its
// work file could not be opened or written (the screen said so).
ActionOutcome disk_access_load(const SetupValues& setup);
