// What the timed work asks of the kernel, counted by strace: the transfers
// and nothing else. The clocks that time the steps and transfers (the
// monotonic clock through the vDSO, the processor's tick counter) make no
// system call, so a load's step is its seek and read and a TIMED transfer
// its transfer (and, for the random patterns, its seek).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "helpers/run/run_support.h"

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

}  // namespace
