/*
 * Supplies the database tests with ways to inspect and damage index and data files, to see which
 * positioned transfers the code under test made, and to set up lock contention. The readers decode
 * blocks out of file bytes already in memory, while the put and truncate helpers change the file
 * on disk. Recording goes through one observer and one log shared by the whole process, so only
 * one TransferLog can usefully exist at a time. Lock contention comes from a forked child that is
 * steered through pipes.
 */
#include "database/data_base_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "database/data_base_build.h"
#include "platform/console_device.h"
#include "platform/locks.h"
#include "support/action_calls.h"

int16_t build_quietly(MemoryConsole& screen, int16_t levels) {
    // The key has to be queued first, because the build reaches its closing pause before the call
    // returns.
    screen.push_key(key::enter);
    return build_data_base(index_name, data_name, levels);
}

IndexHeader header_in(const std::string& index_bytes) {
    IndexBlock block = {};
    std::memcpy(block, index_bytes.data(), std::min<size_t>(index_bytes.size(), sizeof block));
    IndexHeader header;
    decode_header(block, header);
    return header;
}

// An offset outside the bytes decodes a block of zeros, and a block cut short by the end of the
// file has its missing tail read as zeros.
IndexNode node_in(const std::string& index_bytes, int32_t offset) {
    IndexBlock block = {};
    if (offset >= 0 && static_cast<size_t>(offset) < index_bytes.size()) {
        std::memcpy(
            block, index_bytes.data() + offset,
            std::min<size_t>(index_bytes.size() - static_cast<size_t>(offset), sizeof block));
    }
    IndexNode node;
    decode_node(block, node);
    return node;
}

DataRecord record_in(const std::string& data_bytes, int32_t offset) {
    DataBlock block = {};
    if (offset >= 0 && static_cast<size_t>(offset) < data_bytes.size()) {
        std::memcpy(
            block, data_bytes.data() + offset,
            std::min<size_t>(data_bytes.size() - static_cast<size_t>(offset), sizeof block));
    }
    DataRecord record;
    decode_record(block, record);
    return record;
}

void put_bytes(const std::string& name, int32_t offset, const std::string& bytes) {
    // Opening for both in and out keeps the existing contents; out alone would empty the file
    // before the write.
    std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_node(const std::string& name, int32_t offset, const IndexNode& node) {
    IndexBlock block;
    encode_node(node, block);
    put_bytes(name, offset, std::string(reinterpret_cast<const char*>(block), sizeof block));
}

void truncate_file(const std::string& name, long length) {
    if (truncate(name.c_str(), length) != 0) ADD_FAILURE() << "cannot truncate " << name;
}

bool Transfer::operator==(const Transfer& other) const {
    return kind == other.kind && file == other.file && offset == other.offset &&
           count == other.count && result == other.result;
}

std::string describe(const std::vector<Transfer>& transfers) {
    // Indexed by the numeric value of the kind, so the order here must match the enumerators of
    // TransferKind. A 4-byte index read at offset 8 prints as "read I@8/4=4; ".
    static const char* const names[] = {"read", "write", "lock", "unlock"};
    std::ostringstream text;
    for (const Transfer& t : transfers) {
        text << names[static_cast<int>(t.kind)] << ' ' << t.file << '@' << t.offset << '/'
             << t.count << '=' << t.result << "; ";
    }
    return text.str();
}

namespace {

// Kept outside the class because the observer is a plain function with no object to write to. The
// entries outlive the log object and are cleared when the next one is constructed.
std::vector<Transfer> logged;
FileHandle logged_index = -1;
FileHandle logged_data = -1;

void log_transfer(TransferKind kind, FileHandle file, int32_t offset, int32_t count,
                  int32_t result) {
    const char which = file == logged_index ? 'I' : file == logged_data ? 'D' : '?';
    logged.push_back({kind, which, offset, count, result});
}

}  // namespace

TransferLog::TransferLog(FileHandle index_file, FileHandle data_file) {
    logged.clear();
    logged_index = index_file;
    logged_data = data_file;
    observe_transfers(log_transfer);
}

TransferLog::~TransferLog() {
    observe_transfers(nullptr);
}

const std::vector<Transfer>& TransferLog::transfers() const {
    return logged;
}

// A lock at index offset 0 opens a group whether or not it was granted, so each retry stands
// alone. The sequence lock, root read, unlock, root read, data read gives two groups: the first
// three transfers, then the last two.
std::vector<std::vector<Transfer>> TransferLog::iterations() const {
    std::vector<std::vector<Transfer>> result;
    for (size_t i = 0; i < logged.size(); ++i) {
        const Transfer& t = logged[i];
        const bool header_lock = t.kind == TransferKind::lock && t.file == 'I' && t.offset == 0;
        const bool root_read = t.kind == TransferKind::read && t.file == 'I' &&
                               t.offset == root_offset_position && t.count == 4;
        // A root read directly after a granted index lock belongs to that update and must not open
        // a group of its own.
        const bool after_header_lock = i > 0 && logged[i - 1].kind == TransferKind::lock &&
                                       logged[i - 1].file == 'I' && logged[i - 1].result == 0;
        if (result.empty() || header_lock || (root_read && !after_header_lock))
            result.emplace_back();
        result.back().push_back(t);
    }
    return result;
}

// These shorthands describe complete success: a transfer returns its full count, a lock or unlock
// returns 0.
Transfer read_index(int32_t offset, int32_t count) {
    return {TransferKind::read, 'I', offset, count, count};
}
Transfer write_index(int32_t offset) {
    return {TransferKind::write, 'I', offset, index_block_size, index_block_size};
}
Transfer read_data(int32_t offset) {
    return {TransferKind::read, 'D', offset, data_record_size, data_record_size};
}
Transfer lock_header() {
    return {TransferKind::lock, 'I', 0, update_lock_length, 0};
}
Transfer unlock_header() {
    return {TransferKind::unlock, 'I', 0, update_lock_length, 0};
}

// The day starts at midnight with nothing slept and wraps after 24 hours. 366150 hundredths slept
// give 01:01:01.50.
TimeOfDay InstantClock::time_of_day() {
    const long total = hundredths_slept;
    TimeOfDay t;
    t.hundredths = static_cast<int>(total % 100);
    t.second = static_cast<int>(total / 100 % 60);
    t.minute = static_cast<int>(total / 6000 % 60);
    t.hour = static_cast<int>(total / 360000 % 24);
    return t;
}

LockHolder::LockHolder(const std::string& name, int32_t offset, int32_t length) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        // The child must drop its copy of the write end, or its read below would never see the end
        // of the pipe.
        close(release[1]);
        const FileHandle file =
            open_file(name.c_str(), open_read_write | open_binary, Sharing::deny_none);
        const char answer = file >= 0 && lock_at(file, offset, length) == 0 ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(2);
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
        _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char answer = 'n';
    // Blocks until the child has tried the lock, so holding() is settled once the constructor
    // returns. A child that dies without answering counts as not holding.
    if (read(ready[0], &answer, 1) != 1) answer = 'n';
    close(ready[0]);
    holding_ = answer == 'y';
}

LockHolder::~LockHolder() {
    // Closing the pipe is what lets the child exit, so it must come before the wait.
    if (release_fd_ >= 0) close(release_fd_);
    if (child_ > 0) {
        int status = 0;
        waitpid(child_, &status, 0);
    }
}

bool no_lock_held(const std::string& name) {
    const FileHandle file =
        open_file(name.c_str(), open_read_write | open_binary, Sharing::deny_none);
    if (file < 0) return false;
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    const auto length = static_cast<int32_t>(in.tellg());
    // An empty file is probed over one byte, so that the range is never empty.
    const bool free = probe_region_at(file, 0, length > 0 ? length : 1) == 0;
    close_file(file);
    return free;
}

int open_descriptor_count() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count - 1;  // the directory stream itself
}
