// Helpers for the data base tests: building quietly, reading blocks out of
// the files, recording the positioned transfers, an instant clock, and a lock
// held by another process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "database/data_base_files.h"
#include "platform/clock.h"

inline constexpr const char* index_name = "VEXBENCH.IDX";
inline constexpr const char* data_name = "VEXBENCH.DAT";

// Builds a data base of the depth in the current directory with the default
// names, answering the build's closing pause. The build's result.
int16_t build_quietly(MemoryConsole& screen, int16_t levels);

IndexHeader header_in(const std::string& index_bytes);
IndexNode node_in(const std::string& index_bytes, int32_t offset);
DataRecord record_in(const std::string& data_bytes, int32_t offset);
// Overwrites the block at the offset of a file with the node's bytes.
void put_node(const std::string& name, int32_t offset, const IndexNode& node);
void put_bytes(const std::string& name, int32_t offset, const std::string& bytes);
void truncate_file(const std::string& name, long length);

// What read_at, write_at, lock_at and unlock_at did while a log was open.
struct Transfer {
    TransferKind kind;
    char file;  // 'I' index, 'D' data, '?' another handle
    int32_t offset;
    int32_t count;
    int32_t result;
    bool operator==(const Transfer& other) const;
};
std::string describe(const std::vector<Transfer>& transfers);

class TransferLog {
  public:
    TransferLog(FileHandle index_file, FileHandle data_file);
    ~TransferLog();
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;
    const std::vector<Transfer>& transfers() const;
    // The log cut into iterations: each begins with the header lock of an
    // index update or with the root-offset read of a record access.
    std::vector<std::vector<Transfer>> iterations() const;
};

// Transfer shorthands for expectations.
Transfer read_index(int32_t offset, int32_t count = index_block_size);
Transfer write_index(int32_t offset);
Transfer read_data(int32_t offset);
Transfer lock_header();
Transfer unlock_header();

// A clock whose waits take no time; it counts what was asked of it.
class InstantClock : public Clock {
  public:
    int32_t now() override { return 1000000 + static_cast<int32_t>(hundredths_slept / 100); }
    TimeOfDay time_of_day() override;
    void sleep_hundredths(int hundredths) override { hundredths_slept += hundredths; }
    long hundredths_slept = 0;
};

// Another process that holds a lock on a range of a file until destroyed.
class LockHolder {
  public:
    LockHolder(const std::string& name, int32_t offset, int32_t length);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool holding() const { return holding_; }

  private:
    pid_t child_ = -1;
    int release_fd_ = -1;
    bool holding_ = false;
};

// True when the whole file can be locked from a fresh open: no station is
// left holding any part of it.
bool no_lock_held(const std::string& name);
// Open descriptors of this process.
int open_descriptor_count();
