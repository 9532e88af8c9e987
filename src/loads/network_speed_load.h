// The network speed load (main menu key 1): an endless stream of the
// smallest file transactions on a work file of its own, one byte written at
// offset 0, committed to the server and read back, until ESC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/action_outcome.h"
#include "platform/files.h"
#include "setup/setup_values.h"

// What the load keeps from the first run to the stop action. The counts go
// on across runs and are kept wide: a load left running overnight passes
// 32767 steps within seconds, and the screen keeps counting.
struct NetworkSpeedState {
    FileHandle handle = -1;
    int64_t step_count = 0;
    int64_t read_errors = 0;
    int64_t write_errors = 0;
    // The counts of the latest tenth step, which the line shows: the step
    // count, and the errors as they stood before its transfers.
    int64_t shown_step_count = 0;
    int64_t shown_read_errors = 0;
    int64_t shown_write_errors = 0;
    unsigned char byte = 0;  // written, then replaced by the byte read back
    // --cache direct: a second descriptor of the work file with O_DIRECT,
    // through which the byte is read back (a read of `direct_unit` bytes
    // that the one-byte file answers with its byte); -1 otherwise.
    FileHandle direct_reader = -1;
    int32_t direct_unit = 0;
};

// One step on the open work file: count it, then seek to 0, write the byte,
// commit the file by closing a duplicate handle, seek to 0 and read the byte
// back. A short or failed transfer counts an error; nothing stops the load.
// True when this step's count is due on the screen (every tenth step).
bool network_speed_step(NetworkSpeedState& state);
// Under --cache direct, the step's read: the byte through the O_DIRECT
// descriptor, from the file server or the disk.
void read_back_direct(NetworkSpeedState& state);

// The count line of the latest tenth step: "<count> bytes", and once a
// transfer has failed "  Errors: <r> read  <w> write" behind it. Its length.
size_t network_count_text(const NetworkSpeedState& state, char* text, size_t room);

// Writes the count line at row 10 from column 15, over the previous line.
void show_network_count(const NetworkSpeedState& state);

// The steps of a run until ESC, the count line of every tenth at row 10: the
// load's own loop, which a benchmark drives as it is. The line is the
// console's live line for the run, so the steps only count and the line is
// put together when the screen is looked at.
void run_network_steps(NetworkSpeedState& state);

// The load (main menu key 1) on a work file named from the setup's template.
// Every run appends its precise record (the steps, errors, step latency and
// steps a second of that run) to the precise result file. Result 0 when the
// load ran, 1 when its work file could not be opened (the screen said so).
ActionOutcome network_speed_load(const SetupValues& setup);
