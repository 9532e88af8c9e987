// What the timed work asks of the kernel, counted by strace: the transfers
// and nothing else. The clocks that time the steps and transfers (the
// monotonic clock through the vDSO, the processor's tick counter) make no
// system call, so a load's step is its seek and read and a TIMED transfer
// its transfer (and, for the random patterns, its seek).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "helpers/run/run_support.h"
#include "platform/cache_mode.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXBENCH_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXBENCH_UNDER_ASAN 1
#endif
#endif

namespace {

using json = nlohmann::json;

class SystemCalls : public StationTest {
  protected:
    void SetUp() override {
#ifdef VEXBENCH_UNDER_ASAN
        // The sanitizer's leak check refuses to run under a tracer, and its
        // own calls would be counted.
        GTEST_SKIP() << "not in a sanitizer build";
#endif
        if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace is missing or may not trace here";
    }

    // The calls of `vexbench-run ARGUMENTS` by name, from strace -c.
    std::map<std::string, long> calls_of(const std::string& arguments) {
        const ProgramRun run = run_shell("strace -f -qq -c -o strace.txt " +
                                         std::string(VEXBENCH_RUN_BINARY) + " " + arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, long> calls;
        std::ifstream table("strace.txt");
        std::string line;
        while (std::getline(table, line)) {
            // "% time  seconds  usecs/call  calls  [errors]  syscall"
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) fields.push_back(word);
            if (fields.size() < 5 ||
                fields[0].find_first_not_of("0123456789.") != std::string::npos)
                continue;
            calls[fields.back()] = std::atol(fields[3].c_str());
        }
        unlink("strace.txt");
        return calls;
    }

    static long others(const std::map<std::string, long>& calls,
                       std::initializer_list<const char*> transfers) {
        long count = 0;
        for (const auto& [name, n] : calls) {
            if (name == "total") continue;
            bool transfer = false;
            for (const char* t : transfers) transfer = transfer || name == t;
            if (!transfer) count += n;
        }
        return count;
    }
};

TEST_F(SystemCalls, ALoadStepIsItsSeekAndItsReadAlone) {
    std::map<std::string, long> calls = calls_of("--quiet load 2 --seconds 1");
    const std::vector<json> loads = records_of_type(records_in("VEXBENCH.JSONL"), "load");
    ASSERT_EQ(loads.size(), 1u);
    const long steps = loads[0]["load"]["count"].get<long>();
    ASSERT_GT(steps, 100);
    // One seek and one read a step; the creation of the work file adds a
    // few writes.
    EXPECT_GE(calls["lseek"], steps);
    EXPECT_LE(calls["lseek"], steps + 50);
    EXPECT_GE(calls["read"], steps);
    EXPECT_LE(calls["read"], steps + 50);
    EXPECT_EQ(calls["clock_gettime"], 0);
    // Starting, the setup, the work file and the record: the same few
    // hundred calls however many steps there were.
    EXPECT_LT(others(calls, {"lseek", "read"}), 400);
}

TEST_F(SystemCalls, ATimedTransferIsItsTransferAndForRandomPatternsItsSeek) {
    std::map<std::string, long> calls = calls_of("--quiet timed --load-type counted");
    const std::vector<json> timed = records_of_type(records_in("VEXBENCH.JSONL"), "timed");
    ASSERT_EQ(timed.size(), 1u);
    long transfers = 0;
    for (const json& test : timed[0]["timed"]["tests"])
        transfers += test["bytes"].get<long>() / test["record_size"].get<long>();
    ASSERT_GT(transfers, 100);
    const long moved = calls["read"] + calls["write"];
    EXPECT_GE(moved, transfers);
    EXPECT_LE(moved, transfers + 200);
    EXPECT_LE(calls["lseek"], transfers);
    EXPECT_EQ(calls["clock_gettime"], 0);
    EXPECT_EQ(calls["gettimeofday"], 0);
    EXPECT_LT(others(calls, {"lseek", "read", "write"}), 600);
}

// The calls made on the work files, in order ("write", "fsync",
// "fadvise64", "read", "fcntl O_DIRECT" ...), from a trace of
// `vexbench-run ARGUMENTS`: each file from the open of its TMP name to its
// close.
std::vector<std::string> work_file_calls(const std::string& arguments, const std::string& calls) {
    const ProgramRun run = run_shell("strace -f -qq -e trace=" + calls + " -o trace.txt " +
                                     std::string(VEXBENCH_RUN_BINARY) + " " + arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> sequence;
    std::ifstream trace("trace.txt");
    std::string line;
    std::set<std::string> work_files;  // "pid fd"
    while (std::getline(trace, line)) {
        std::istringstream words(line);
        std::string pid, call;
        words >> pid >> call;
        const size_t paren = call.find('(');
        if (paren == std::string::npos) continue;
        const std::string name = call.substr(0, paren);
        const size_t equals = line.rfind("= ");
        const std::string result = equals == std::string::npos ? "" : line.substr(equals + 2);
        if (name == "openat") {
            if (line.find("\"TMP") != std::string::npos && result.find('-') != 0)
                work_files.insert(pid + " " + result.substr(0, result.find(' ')));
            continue;
        }
        const std::string fd = call.substr(paren + 1, call.find(',') - paren - 1);
        const std::string key = pid + " " + (fd.back() == ')' ? fd.substr(0, fd.size() - 1) : fd);
        if (!work_files.count(key)) continue;
        if (name == "close") {
            work_files.erase(key);
            sequence.push_back("close");
        } else if (name == "fcntl") {
            if (line.find("F_SETFL") != std::string::npos)
                sequence.push_back(line.find("O_DIRECT") != std::string::npos ? "fcntl O_DIRECT"
                                                                              : "fcntl");
        } else if (sequence.empty() || sequence.back() != name) {
            // A run of transfers of one kind counts once.
            sequence.push_back(name);
        }
    }
    unlink("trace.txt");
    return sequence;
}

std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls) text += (text.empty() ? "" : " ") + call;
    return text;
}

// --cache drop: before each read test the work file is committed and its
// pages dropped, between the writing test before it and its first read,
// and nowhere else; --cache direct: the work file is switched to O_DIRECT
// before its first transfer.
TEST_F(SystemCalls, TheCacheModesCallsStandBetweenTheTests) {
    const std::string calls = "openat,close,fcntl,fsync,fadvise64,read,write";
    // One series (64K in 4K records): append, read, write, random read,
    // random write, each a run of its transfers. The first fcntl is the
    // open's own, which makes the file blocking once it is known to be one.
    EXPECT_EQ(joined(work_file_calls("-q --set 3=\"64K  4K\" timed --load-type k", calls)),
              "fcntl write read write read write fsync close");
    EXPECT_EQ(
        joined(work_file_calls("-q --cache drop --set 3=\"64K  4K\" timed --load-type d", calls)),
        "fcntl write fsync fadvise64 read write fsync fadvise64 read write fsync close");
    std::string problem;
    if (direct_transfer_unit(".", problem) == 0) GTEST_SKIP() << "no O_DIRECT here: " << problem;
    EXPECT_EQ(
        joined(work_file_calls("-q --cache direct --set 3=\"64K  4K\" timed --load-type o", calls)),
        "fcntl fcntl O_DIRECT write read write read write fsync close");
    // Load 2: its file written the usual way, committed, dropped and switched;
    // then only reads.
    EXPECT_EQ(joined(work_file_calls("-q --cache direct load 2 --seconds 0.2", calls)),
              "fcntl write fsync fadvise64 fcntl O_DIRECT read fsync close");
    EXPECT_EQ(joined(work_file_calls("-q --cache drop load 2 --seconds 0.2", calls)),
              "fcntl write fsync fadvise64 read fsync close");
}

}  // namespace
