// The file work behind the five timed tests: each operation walks a work file
// of a given size in records of a given size, one transfer per record, on the
// handle itself (no buffered layer), so that what the runner times is what
// the server sees.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/latency_histogram.h"
#include "setup/setup_limits.h"

// One record of the largest size the setup accepts.
constexpr int32_t test_buffer_size = largest_record_size;

// The one transfer buffer of the program, shared by the four operations. Every
// transfer starts at its first byte; record sizes never exceed it. Aligned
// to a page, as O_DIRECT transfers (--cache direct) need it.
extern uint8_t test_buffer[test_buffer_size];

// The latencies of the single transfers of the operation in progress: each
// operation records, for every record, the time from the end of the one
// before (from its start, for the first) to the end of its transfer, a
// random record's positioning included, in ticks of the cycle clock
// (platform/cycle_clock.h), which the runner turns into nanoseconds with the
// test's span on the monotonic clock. It clears the histogram before each
// test and reads it after. Both clocks are read in user space: the
// recording adds no system call to the timed span.
extern LatencyHistogram transfer_latencies;

// Each returns 0 when it has made all its transfers. A write that stores less
// than the whole record, a read that fails (-1) or a positioning that fails
// ends the operation at once with 1: a failed transfer must never pass as a
// timing; so does a request to stop (platform/stop_request.h) before a
// transfer. A short read is not a failure: the tests read whole records also
// where the file holds fewer bytes (its end, or offsets past it when the file
// is smaller than a record).

// Writes the records one after the other from offset 0, stamping the buffer
// before each write ("Append to file" on an empty file, "Sequential write" on
// a full one).
int16_t append_test(FileHandle handle, int32_t file_size, int32_t record_size);
// Reads the records one after the other from offset 0.
int16_t sequential_read_test(FileHandle handle, int32_t file_size, int32_t record_size);
// Seeds the generator with 19, then reads as many records at the offsets of
// random_record_offset.
int16_t random_read_test(FileHandle handle, int32_t file_size, int32_t record_size);
// Seeds the generator with 19, draws the stamp, then writes as many records at
// the offsets of random_record_offset.
int16_t random_write_test(FileHandle handle, int32_t file_size, int32_t record_size);

// (record size x next_random()) modulo (file size - record size), a signed
// remainder. When the file size equals the record size there is no span to
// choose from and the offset is 0.
int32_t random_record_offset(int32_t file_size, int32_t record_size);

// Sets every 17th byte of the whole buffer, from position 0 to 16371, to
// (stamp + 3) modulo 256; the rest keeps its contents.
void stamp_test_buffer(uint8_t stamp);
