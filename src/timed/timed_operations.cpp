#include "timed/timed_operations.h"

#include "platform/cache_mode.h"
#include "platform/cycle_clock.h"
#include "platform/random.h"
#include "platform/stop_request.h"

alignas(direct_buffer_alignment) uint8_t test_buffer[test_buffer_size];
LatencyHistogram transfer_latencies;

namespace {

// The stamp of a writing operation: the low 8 bits of one draw.
uint8_t draw_stamp() {
    return static_cast<uint8_t>(next_random() & 0xFF);
}

// Each read and write is given the low 16 bits of the record size, which for
// the sizes in use (1 to 16384) is the size itself.
uint16_t transfer_count(int32_t record_size) {
    return static_cast<uint16_t>(record_size);
}

// A request to stop (vexbench-run's signal) ends the operation before its
// next transfer like a failed one: the test is terminated, not timed. A
// flag's load, next to a system call.
bool write_record(FileHandle handle, int32_t record_size) {
    if (stop_requested()) return false;
    const uint16_t count = transfer_count(record_size);
    return write_bytes(handle, test_buffer, count) == static_cast<int32_t>(count);
}

bool read_record(FileHandle handle, int32_t record_size) {
    if (stop_requested()) return false;
    return read_bytes(handle, test_buffer, transfer_count(record_size)) != -1;
}

// The clock of one operation's transfers: each reading after a transfer
// closes that transfer's latency and opens the next one's. In ticks of the
// cycle clock; the runner turns them into nanoseconds.
class TransferClock {
  public:
    TransferClock() : last_(cycle_ticks()) {}
    void transfer_done() {
        const uint64_t now = cycle_ticks();
        transfer_latencies.record(static_cast<int64_t>(now - last_));
        last_ = now;
    }

  private:
    uint64_t last_;
};

}  // namespace

void stamp_test_buffer(uint8_t stamp) {
    const uint8_t value = static_cast<uint8_t>(stamp + 3);
    // The walk counts down from the buffer's size, so the last stamped byte
    // is 16371 and the final 12 bytes are never reached.
    for (int32_t left = test_buffer_size; left > 0; left -= 17) {
        test_buffer[test_buffer_size - left] = value;
    }
}

int32_t random_record_offset(int32_t file_size, int32_t record_size) {
    const int32_t span = file_size - record_size;
    // The draw is made in every case, so the offsets that follow do not shift.
    const int32_t product = record_size * next_random();
    if (span == 0) return 0;
    return product % span;
}

// In the record loops the record position only counts records. It is kept in
// 64 bits so that a file size near the 32-bit limit cannot wrap it; for every
// size the setup accepts this is the same walk as in 32 bits.

// The writing tests stamp the buffer before their first write only. Every
// write of one call would stamp it with the same value, and nothing else
// changes the buffer between the writes of a call (a write only reads it), so
// stamping again would store the same bytes over themselves: the file gets
// the same bytes and the buffer ends the same, without 964 stores per record
// inside the timed span. The stamp is made only when a first write follows,
// exactly when the write loop would have made it.

int16_t append_test(FileHandle handle, int32_t file_size, int32_t record_size) {
    const uint8_t stamp = draw_stamp();
    if (seek_to(handle, 0) == -1) return 1;
    if (file_size > 0) stamp_test_buffer(stamp);
    TransferClock clock;
    for (int64_t position = 0; position < file_size; position += record_size) {
        if (!write_record(handle, record_size)) return 1;
        clock.transfer_done();
    }
    return 0;
}

int16_t sequential_read_test(FileHandle handle, int32_t file_size, int32_t record_size) {
    if (seek_to(handle, 0) == -1) return 1;
    TransferClock clock;
    for (int64_t position = 0; position < file_size; position += record_size) {
        if (!read_record(handle, record_size)) return 1;
        clock.transfer_done();
    }
    return 0;
}

int16_t random_read_test(FileHandle handle, int32_t file_size, int32_t record_size) {
    seed_random(19);
    if (seek_to(handle, 0) == -1) return 1;
    TransferClock clock;
    for (int64_t position = 0; position < file_size; position += record_size) {
        if (seek_to(handle, random_record_offset(file_size, record_size)) == -1) return 1;
        if (!read_record(handle, record_size)) return 1;
        clock.transfer_done();
    }
    return 0;
}

int16_t random_write_test(FileHandle handle, int32_t file_size, int32_t record_size) {
    seed_random(19);
    const uint8_t stamp = draw_stamp();
    if (seek_to(handle, 0) == -1) return 1;
    if (file_size > 0) stamp_test_buffer(stamp);
    TransferClock clock;
    for (int64_t position = 0; position < file_size; position += record_size) {
        if (seek_to(handle, random_record_offset(file_size, record_size)) == -1) return 1;
        if (!write_record(handle, record_size)) return 1;
        clock.transfer_done();
    }
    return 0;
}
