// Throughput of the four timed operations on a 1 MiB work file in the page
// cache, for the default record sizes, against bare loops of the same system
// calls: what the program's own layer (the platform's file calls with their
// fault counting, the stamping, the offset arithmetic) adds to a timed span.
//
//   timed_operations_bench [--benchmark_filter=...]  (work file under $TMPDIR)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/random.h"
#include "timed/timed_operations.h"

namespace {

constexpr int32_t file_bytes = 1048576;

// One work file for the whole program, filled once.
class WorkFile {
  public:
    WorkFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/vexbench-bench-XXXXXX";
        directory_ = pattern;
        if (mkdtemp(directory_.data()) == nullptr) std::abort();
        name_ = directory_ + "/TMP00001";
        handle_ =
            open_file(name_.c_str(), open_read_write | open_binary | open_create | open_truncate,
                      Sharing::compatibility);
        if (handle_ == -1) std::abort();
        append_test(handle_, file_bytes, 16384);
    }
    ~WorkFile() {
        close_file(handle_);
        delete_file(name_.c_str());
        rmdir(directory_.c_str());
    }
    FileHandle handle() const { return handle_; }

  private:
    std::string directory_, name_;
    FileHandle handle_ = -1;
};

WorkFile& work_file() {
    static WorkFile file;
    return file;
}

template <int16_t (*Operation)(FileHandle, int32_t, int32_t)>
void timed_operation(benchmark::State& state) {
    const int32_t record_size = static_cast<int32_t>(state.range(0));
    const FileHandle handle = work_file().handle();
    for (auto _ : state) {
        if (Operation(handle, file_bytes, record_size) != 0) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
}

// The same calls with nothing around them.
void bare_sequential_read(benchmark::State& state) {
    const auto record_size = static_cast<size_t>(state.range(0));
    const int fd = work_file().handle();
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        for (int32_t position = 0; position < file_bytes;
             position += static_cast<int32_t>(record_size)) {
            benchmark::DoNotOptimize(read(fd, test_buffer, record_size));
        }
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
}

void bare_random_read(benchmark::State& state) {
    const auto record_size = static_cast<int32_t>(state.range(0));
    const int fd = work_file().handle();
    for (auto _ : state) {
        seed_random(19);
        lseek(fd, 0, SEEK_SET);
        for (int32_t position = 0; position < file_bytes; position += record_size) {
            lseek(fd, (record_size * next_random()) % (file_bytes - record_size), SEEK_SET);
            benchmark::DoNotOptimize(read(fd, test_buffer, static_cast<size_t>(record_size)));
        }
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
}

void bare_sequential_write(benchmark::State& state) {
    const auto record_size = static_cast<size_t>(state.range(0));
    const int fd = work_file().handle();
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        for (int32_t position = 0; position < file_bytes;
             position += static_cast<int32_t>(record_size)) {
            benchmark::DoNotOptimize(write(fd, test_buffer, record_size));
        }
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
}

void stamp(benchmark::State& state) {
    uint8_t value = 0;
    for (auto _ : state) {
        stamp_test_buffer(value++);
        benchmark::ClobberMemory();
    }
}

void offset(benchmark::State& state) {
    seed_random(19);
    for (auto _ : state) benchmark::DoNotOptimize(random_record_offset(file_bytes, 4096));
}

}  // namespace

#define RECORD_SIZES ->Arg(512)->Arg(4096)->Arg(16384)
BENCHMARK(timed_operation<append_test>)->Name("append_test") RECORD_SIZES;
BENCHMARK(bare_sequential_write) RECORD_SIZES;
BENCHMARK(timed_operation<sequential_read_test>)->Name("sequential_read_test") RECORD_SIZES;
BENCHMARK(bare_sequential_read) RECORD_SIZES;
BENCHMARK(timed_operation<random_read_test>)->Name("random_read_test") RECORD_SIZES;
BENCHMARK(bare_random_read) RECORD_SIZES;
BENCHMARK(timed_operation<random_write_test>)->Name("random_write_test") RECORD_SIZES;
BENCHMARK(stamp);
BENCHMARK(offset);

BENCHMARK_MAIN();
