#include "helpers/check/block_reader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "helpers/check/shared_files.h"
#include "platform/regular_files.h"

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

int usable_processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The other side of a doorbell is usually some microseconds away (a window
// being read or checked, a window of the index being read), so the waiter
// spins for a while before it sleeps: falling asleep and being woken at every
// window costs more than checking the window. But the other side may be
// waiting for the very processor that the spinning takes (with one processor,
// or when both threads were put on one): a spin that ends without progress
// makes the next waits sleep at once, the more of them the more spins in a
// row came to nothing.
//
// The progress is stored and loaded in sequential consistency, like the
// sleeper's flag: then either the ringer sees the sleeper, or the sleeper
// sees the progress.
template <typename Ready>
void BlockReader::Doorbell::wait(Ready ready) {
    if (ready()) return;
    static const bool spin = usable_processors() > 1;
    if (spin && unspun_ == 0) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int turn = 1;; ++turn) {
            relax();
            if (ready()) {
                misses_ = 0;
                return;
            }
            if (turn % 64 == 0 && std::chrono::steady_clock::now() >= give_up) break;
        }
        misses_ = std::min(misses_ + 1, 6);
        unspun_ = 1 << misses_;
    } else if (unspun_ > 0) {
        --unspun_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.store(true);
    while (!ready()) woken_.wait(lock);
    sleeping_.store(false);
}

void BlockReader::Doorbell::ring() {
    if (sleeping_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_.notify_one();
    }
}

int64_t BlockReader::window_bytes_for(int32_t block_size, int blocks_per_window) {
    const int64_t blocks = blocks_per_window > 0 ? blocks_per_window : window_target / block_size;
    return blocks * block_size;
}

BlockReader::BlockReader(const char* name, int64_t window_bytes) : window_bytes_(window_bytes) {
    struct stat info;
    if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
        refuse(info.st_mode);
        return;
    }
    // Whatever the name held a moment ago, only a regular file is opened.
    fd_ = open_regular_file(name, O_RDONLY, true);
    if (fd_ < 0) {
        error_ = errno;
        if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) refuse(info.st_mode);
        return;
    }
    if (fstat(fd_, &info) != 0) {
        error_ = errno;
        return;
    }
    length_ = info.st_size;
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

BlockReader::~BlockReader() {
    if (reader_.joinable()) {
        stop_.store(true);
        space_.ring();
        reader_.join();
    }
    if (fd_ >= 0) close(fd_);
}

void BlockReader::start(bool threads) {
    if (!ok() || buffer_ != nullptr) return;
    buffer_.reset(new uint8_t[(threads ? windows_read_ahead : 1) * window_bytes_]);
    if (!threads) return;
    try {
        reader_ = std::thread(&BlockReader::read_ahead, this);
        threaded_ = true;
    } catch (const std::system_error&) {
    }
}

void BlockReader::refuse(unsigned mode) {
    refused_ = kind_of_file(mode);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Up to one window's bytes at offset, as many as the file gives.
int64_t BlockReader::read_into(uint8_t* into, int64_t offset, int& error) const {
    int64_t filled = 0;
    error = 0;
    while (filled < window_bytes_) {
        const ssize_t n = pread(fd_, into + filled, window_bytes_ - filled, offset + filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        filled += n;
    }
    return filled;
}

const uint8_t* BlockReader::fetch(int64_t offset, int64_t end) {
    if (offset < 0 || end > length_) return nullptr;
    if (!threaded_) return read_here(offset, end);
    for (;;) {
        const bool follows =
            !last_ && offset >= next_start_ && offset < next_start_ + window_bytes_;
        if (holding_) give_back();
        if (!follows) read_from(offset);
        const Window& window = take();
        if (window.error != 0) {
            error_ = window.error;
            end_ = start_;
            last_ = true;
            return nullptr;
        }
        if (offset >= start_ && end <= end_) return base_ + (offset - start_);
        // A window that begins at the block and does not hold it met
        // the end of a file that became shorter.
        if (start_ == offset) return nullptr;
        last_ = true;  // the block straddles windows: read from it
    }
}

// Without a reader thread: the window read again at the block.
const uint8_t* BlockReader::read_here(int64_t offset, int64_t end) {
    int error = 0;
    const int64_t filled = read_into(buffer_.get(), offset, error);
    base_ = buffer_.get();
    start_ = offset;
    end_ = error != 0 ? offset : std::min(offset + filled, length_);
    if (error != 0) error_ = error;
    return error == 0 && end <= end_ ? base_ : nullptr;
}

// The next window of the current round, once it is read; windows of an
// earlier round are given back unseen.
const BlockReader::Window& BlockReader::take() {
    for (;;) {
        ready_.wait([this] { return produced_.load() != taken_; });
        const int slot = static_cast<int>(taken_ % windows_read_ahead);
        const Window& window = windows_[slot];
        if (window.round == round_) {
            holding_ = true;
            base_ = buffer_.get() + slot * window_bytes_;
            start_ = window.start;
            end_ = std::min(window.start + window.filled, length_);
            next_start_ = window.start + window_bytes_;
            last_ = window.last;
            return window;
        }
        consumed_.store(++taken_);
        space_.ring();
    }
}

void BlockReader::give_back() {
    holding_ = false;
    start_ = end_ = 0;
    consumed_.store(++taken_);
    space_.ring();
}

// A new round of reading, from offset on.
void BlockReader::read_from(int64_t offset) {
    restart_at_.store(offset, std::memory_order_relaxed);
    wanted_round_.store(++round_);
    space_.ring();
}

// The reader thread: window after window from where the user wants them, as
// long as a window is free; after the file's end or an error, only a new
// round or the end of the reading.
void BlockReader::read_ahead() {
    uint32_t round = 0, produced = 0;
    int64_t next = 0;
    bool idle = false;
    for (;;) {
        space_.wait([&] {
            return stop_.load() || wanted_round_.load() != round ||
                   (!idle &&
                    produced - consumed_.load() < static_cast<uint32_t>(windows_read_ahead));
        });
        if (stop_.load()) return;
        const uint32_t wanted = wanted_round_.load();
        if (wanted != round) {
            round = wanted;
            next = restart_at_.load(std::memory_order_relaxed);
            idle = false;
            continue;
        }
        const int slot = static_cast<int>(produced % windows_read_ahead);
        Window& window = windows_[slot];
        window.start = next;
        window.round = round;
        window.filled = read_into(buffer_.get() + slot * window_bytes_, next, window.error);
        window.last =
            window.error != 0 || window.filled < window_bytes_ || next + window_bytes_ >= length_;
        produced_.store(++produced);
        ready_.ring();
        next += window_bytes_;
        idle = window.last;
    }
}
