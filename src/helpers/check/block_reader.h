// Reading a file of fixed-size blocks front to back, as the data base check
// reads the index in pre-order and the data file in key order: one read per
// window of the file instead of one per block, and, when asked for, the next
// windows read ahead on a thread of its own while the current one is
// checked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// The processors this process may run on.
int usable_processors();

// Reads blocks at rising offsets through a window, so that a file read front
// to back costs one read per window. Started with threads, a thread of its
// own reads the next windows while the current one is checked; a block
// further ahead than the next window (a damaged pointer leads there) starts
// that reading anew at the block, and one behind the window (never asked
// for) does the same.
class BlockReader {
  public:
    // A file is read through windows of about this size; read ahead, through
    // this many, one held by the reader's user and the others filled ahead of
    // it. Small enough that a window is still in the processor's caches when
    // it is checked, large enough that handing it over costs nothing next to
    // its read.
    static constexpr int64_t window_target = 256 << 10;
    static constexpr int windows_read_ahead = 4;

    // The bytes of a window of blocks_per_window blocks, or with 0 of as many
    // whole blocks as make about window_target.
    static int64_t window_bytes_for(int32_t block_size, int blocks_per_window);

    // A name given on the command line may be a link to the file; what it
    // leads to must be a regular file. It is looked at before it is opened
    // (opening a device can do things of its own), and opened without
    // blocking in case it was replaced by a FIFO in between.
    BlockReader(const char* name, int64_t window_bytes);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    bool ok() const { return fd_ >= 0 && error_ == 0 && refused_ == nullptr; }
    int error() const { return error_; }
    // What the file is when it is no regular file, else nullptr.
    const char* refused() const { return refused_; }
    int64_t length() const { return length_; }

    // Starts reading from the front of the file, on a thread of its own
    // unless threads is false or no thread can be had; then at() reads for
    // itself.
    void start(bool threads);

    // The block's bytes inside the window, valid until the next call; nullptr
    // when the block does not lie wholly inside the file, or on a read error.
    const uint8_t* at(int64_t offset, size_t size) {
        const int64_t end = offset + static_cast<int64_t>(size);
        if (offset >= start_ && end <= end_) return base_ + (offset - start_);
        return fetch(offset, end);
    }

    // The block copied out; false as for at().
    bool read(int64_t offset, void* out, size_t size) {
        const uint8_t* bytes = at(offset, size);
        if (bytes != nullptr) std::memcpy(out, bytes, size);
        return bytes != nullptr;
    }

  private:
    // Where one thread waits for another's progress (block_reader.cpp says
    // how): one thread waits, the other rings after storing its progress.
    class Doorbell {
      public:
        template <typename Ready>
        void wait(Ready ready);
        void ring();

      private:
        // The waiter's own.
        int misses_ = 0;  // spins in a row that ended without progress
        int unspun_ = 0;  // waits left that sleep at once
        std::mutex mutex_;
        std::condition_variable woken_;
        std::atomic<bool> sleeping_{false};
    };

    // Filled by the reader, then handed over whole.
    struct Window {
        int64_t start = 0;
        int64_t filled = 0;
        int error = 0;
        uint32_t round = 0;  // of the reading it belongs to
        bool last = false;   // nothing follows it in its round
    };

    void refuse(unsigned mode);
    int64_t read_into(uint8_t* into, int64_t offset, int& error) const;
    const uint8_t* fetch(int64_t offset, int64_t end);
    const uint8_t* read_here(int64_t offset, int64_t end);
    const Window& take();
    void give_back();
    void read_from(int64_t offset);
    void read_ahead();

    // The user's side, touched at every block.
    const uint8_t* base_ = nullptr;
    int64_t start_ = 0, end_ = 0;  // the bytes of the window held
    int64_t next_start_ = 0;       // where the window after it begins
    bool last_ = false;
    bool holding_ = false;
    bool threaded_ = false;
    uint32_t taken_ = 0;  // windows taken and given back
    uint32_t round_ = 0;

    int fd_ = -1;
    int error_ = 0;
    const char* refused_ = nullptr;
    int64_t length_ = 0;
    const int64_t window_bytes_;
    std::unique_ptr<uint8_t[]> buffer_;
    Window windows_[windows_read_ahead];

    // Between the user and the reader thread.
    alignas(64) std::atomic<uint32_t> produced_{0};
    Doorbell ready_;
    alignas(64) std::atomic<uint32_t> consumed_{0};
    std::atomic<uint32_t> wanted_round_{0};
    std::atomic<int64_t> restart_at_{0};
    std::atomic<bool> stop_{false};
    Doorbell space_;
    std::thread reader_;
};
