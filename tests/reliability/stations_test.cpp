// Many stations on one machine: real processes, each with a console of its
// own, working on one set of shared files at once. The data base must come
// out of any number of loads as the loads may leave it, whatever happens to
// one of the stations (killed, holding the header lock, rebuilding the
// files), and reports saved at the same moment must all arrive whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "helpers/check/data_base_check.h"
#include "helpers/check/lock_probe.h"
#include "helpers/report/result_reports.h"
#include "platform/clock.h"
#include "platform/temp_name.h"
#include "reliability/reliability_support.h"
#include "setup/sizes.h"
#include "support/test_support.h"
#include "timed/timed_action.h"

namespace {

using namespace reliability;
using namespace std::chrono_literals;

constexpr const char* index_file = "VEXBENCH.IDX";
constexpr const char* data_file = "VEXBENCH.DAT";
constexpr long never = 1L << 40;  // polls: the ESC comes from the deadline

class StationsTest : public StationTest {
  protected:
    ~StationsTest() override { set_console_device(&*screen); }

    void build(int16_t levels) {
        StationConsole console;
        set_console_device(&console);
        ASSERT_EQ(build_data_base(index_file, data_file, levels), 0);
        set_console_device(&*screen);
        built_index = read_file(index_file);
        built_data = read_file(data_file);
    }

    // A station running the data base load until the deadline, then N.
    static std::unique_ptr<Station> start_loader(std::chrono::milliseconds length,
                                                 bool short_waits) {
        return std::make_unique<Station>([length, short_waits](StationConsole& console) {
            ShortWaitClock clock;
            if (short_waits) set_clock(&clock);
            console.push_key_after_polls(never, key::escape);
            console.push_key('N');
            console.stop_after(length);
            data_base_load(index_file, data_file);
            set_clock(nullptr);
        });
    }

    // Everything the loads may not have done to the files, and the check of
    // the files on their own; the sum of the nodes' update counts.
    int64_t expect_data_base_as_the_loads_may_leave_it() {
        for (const std::string& damage :
             load_damage(built_index, built_data, read_file(index_file), read_file(data_file))) {
            ADD_FAILURE() << damage;
        }
        const DataBaseCheck check = check_data_base(index_file, data_file);
        EXPECT_FALSE(check.unreadable) << check.unreadable_reason;
        EXPECT_EQ(check.violation_count, 0)
            << (check.violations.empty() ? "" : check.violations.front());
        EXPECT_TRUE(lock_free(index_file)) << "a lock on the index file is still held";
        EXPECT_TRUE(lock_free(data_file)) << "a lock on the data file is still held";
        std::printf("[ stations ] node updates %lld, records left updated %lld\n",
                    static_cast<long long>(check.update_sum),
                    static_cast<long long>(check.odd_records));
        return check.update_sum;
    }

    std::string built_index, built_data;
};

// The screen at the load's question: the last key the station took.
Screen at_question(const StationReport& report) {
    return report.screens.empty() ? report.final_screen : report.screens.back();
}

long total_iterations(const Screen& screen) {
    return std::atol(screen.from(10, 10).c_str());
}

TEST_F(StationsTest, EightStationsLoadOneDataBaseWhileOneIsKilled) {
    build(3);
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < 8; ++i) stations.push_back(start_loader(2500ms, true));
    std::this_thread::sleep_for(800ms);
    Station& killed = *stations[3];
    ASSERT_TRUE(killed.running()) << "the station to kill has already ended";
    killed.kill_now();

    long iterations = 0;
    for (size_t i = 0; i < stations.size(); ++i) {
        const StationReport report = stations[i]->finish();
        if (i == 3) {
            EXPECT_TRUE(WIFSIGNALED(report.status) && WTERMSIG(report.status) == SIGKILL)
                << report.how_it_ended();
            continue;
        }
        ASSERT_TRUE(report.exited_cleanly()) << "station " << i << ": " << report.how_it_ended();
        const Screen end = at_question(report);
        EXPECT_EQ(end.from(20, 10), "Continue load? [Y/N]") << end.text();
        const std::string message = end.from(12, 10);
        EXPECT_TRUE(message.empty() || message == " **  Lock Failed  **")
            << "station " << i << ":\n"
            << end.text();
        EXPECT_GT(total_iterations(end), 0) << end.text();
        iterations += total_iterations(end);
    }
    std::printf("[ stations ] the 7 stations left made %ld iterations in 2.5 s each\n", iterations);
    expect_data_base_as_the_loads_may_leave_it();
}

// A station holds the header lock for longer than the retries of a lock last
// (ten seconds on the real clock): every other station's index update is
// refused, shows " **  Lock Failed  **" and the load goes on.
TEST_F(StationsTest, AHeaderLockHeldLongerThanTheRetriesIsReportedAndTheLoadsGoOn) {
    build(2);
    Station holder([](StationConsole&) {
        std::FILE* quiet = std::fopen("/dev/null", "w");
        const int held = hold_header_lock(index_file, 13, quiet);
        std::fclose(quiet);
        if (held != 0) _exit(10 + held);
    });
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (lock_free_uncounted(index_file) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(lock_free_uncounted(index_file)) << "the holder did not take the header lock";

    std::vector<std::unique_ptr<Station>> loaders;
    for (int i = 0; i < 7; ++i) loaders.push_back(start_loader(12000ms, false));
    for (size_t i = 0; i < loaders.size(); ++i) {
        const StationReport report = loaders[i]->finish();
        ASSERT_TRUE(report.exited_cleanly()) << "station " << i << ": " << report.how_it_ended();
        const Screen end = at_question(report);
        EXPECT_EQ(end.from(12, 10), " **  Lock Failed  **") << "station " << i << ":\n"
                                                            << end.text();
        EXPECT_EQ(end.from(20, 10), "Continue load? [Y/N]") << end.text();
        // The third iteration of every station is an index update, the one
        // that waited for the lock; the load went on after it.
        EXPECT_GT(total_iterations(end), 3) << end.text();
    }
    const StationReport held = holder.finish();
    EXPECT_TRUE(held.exited_cleanly()) << held.how_it_ended();
    expect_data_base_as_the_loads_may_leave_it();
}

// Stations build the data base again, at the same depth and then at a
// smaller one, while four others load it: a build truncates both files and
// writes them anew, so the loads find short nodes, empty blocks or an empty
// tree while it works. A load that meets that while a build holds the header
// lock waits for the build to end and goes on with the new files: no pass
// ends with a read error, every station goes on after the last build, and
// the files are afterwards as the loads may leave the last build's.
TEST_F(StationsTest, LoadsGoOnWithTheNewFilesWhenTheDataBaseIsRebuilt) {
    build(3);
    std::vector<std::unique_ptr<Station>> loaders;
    // On the real clock: a station that finds the files cut waits as long
    // as it would for a build on a server.
    for (int i = 0; i < 4; ++i) loaders.push_back(start_loader(60s, false));
    std::this_thread::sleep_for(500ms);
    for (const int16_t levels : {3, 2, 3, 2, 3, 2}) {
        SCOPED_TRACE(levels);
        Station builder([levels](StationConsole&) {
            if (build_data_base(index_file, data_file, levels) != 0) _exit(20);
        });
        const StationReport rebuilt = builder.finish();
        ASSERT_TRUE(rebuilt.exited_cleanly()) << rebuilt.how_it_ended();
        std::this_thread::sleep_for(300ms);
    }
    // What the last build made, byte for byte: every build of a depth gives
    // the same files.
    ASSERT_EQ(mkdir("reference", 0755), 0);
    ASSERT_EQ(chdir("reference"), 0);
    build(2);
    ASSERT_EQ(chdir(".."), 0);
    std::this_thread::sleep_for(1s);
    for (auto& loader : loaders) loader->tell_to_stop();

    for (size_t i = 0; i < loaders.size(); ++i) {
        const StationReport report = loaders[i]->finish();
        ASSERT_TRUE(report.exited_cleanly()) << "station " << i << ": " << report.how_it_ended();
        const Screen end = at_question(report);
        EXPECT_EQ(end.from(20, 10), "Continue load? [Y/N]") << end.text();
        const std::string message = end.from(12, 10);
        EXPECT_TRUE(message.empty() || message == " **  Lock Failed  **")
            << "station " << i << " ended its pass:\n"
            << end.text();
    }
    EXPECT_GT(expect_data_base_as_the_loads_may_leave_it(), 0)
        << "no station went on with the rebuilt files";
}

// A meeting point of a station and the test, so that the steps of two
// stations happen in the order the test chooses: the station tells that it
// has reached the point and waits there until told to go on.
class Rendezvous {
  public:
    Rendezvous() {
        if (pipe(reached_) != 0 || pipe(go_) != 0) reached_[0] = -1;
    }
    // In the process that waits.
    void reach_and_wait() const {
        reach();
        char c;
        if (read(go_[0], &c, 1) != 1) _exit(30);
    }
    // In a process that only says how far it has got.
    void reach() const {
        const char c = 'R';
        if (write(reached_[1], &c, 1) != 1) _exit(30);
    }
    // In the test: true when the point was reached within the time.
    bool reached(int milliseconds = 10000) const {
        pollfd wait = {reached_[0], POLLIN, 0};
        char c;
        return poll(&wait, 1, milliseconds) == 1 && read(reached_[0], &c, 1) == 1;
    }
    void go() const {
        const char c = 'G';
        if (write(go_[1], &c, 1) != 1) ADD_FAILURE() << "cannot tell the station to go on";
    }

  private:
    int reached_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

// Where the builder of the next test stops: at its first record, when the
// header of the empty tree is on the disk.
const Rendezvous* build_stop = nullptr;
bool stopped = false;

void stop_at_first_record(TransferKind kind, FileHandle, int32_t, int32_t count, int32_t) {
    if (kind == TransferKind::write && !stopped && count == data_record_size) {
        stopped = true;
        build_stop->reach_and_wait();
    }
}

// The build writes the header of an empty tree first and the finished one
// last, and holds the header lock from the one to the other. A load started
// in between must neither refuse the files as left unfinished nor write the
// empty tree's header back over the finished one (its index updates read the
// header under that lock and write it back): were it let in, the files would
// hold a whole tree under a header that shows none, and every load after it
// would do nothing. The load is started while the build stands still with the
// empty tree's header on the disk, and the build let go only after the load
// has seen the lock held and has gone on into its passes.
TEST_F(StationsTest, ALoadStartedDuringABuildWaitsForItAndDoesNotEmptyTheDataBase) {
    build(2);
    const Rendezvous builder_point, loader_point;
    build_stop = &builder_point;
    Station builder([](StationConsole&) {
        observe_transfers(stop_at_first_record);
        build_data_base(index_file, data_file, 2);
    });
    ASSERT_TRUE(builder_point.reached()) << "the build did not write its first record";
    EXPECT_FALSE(lock_free_uncounted(index_file)) << "the build does not hold the header lock";
    Station loader([&loader_point](StationConsole& console) {
        console.push_key_after_polls(20, key::escape);
        console.push_key('N');
        loader_point.reach();
        if (data_base_load(index_file, data_file) != 0) _exit(20);
    });
    ASSERT_TRUE(loader_point.reached()) << "the loader did not start";
    // The check asks for the lock for half a second; the third iteration, an
    // index update, then waits for it in the retrying lock.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(loader.running()) << "the load ended while the build held the header lock";
    builder_point.go();
    const StationReport rebuilt = builder.finish();
    EXPECT_TRUE(rebuilt.exited_cleanly()) << rebuilt.how_it_ended();
    const StationReport loaded = loader.finish();
    const Screen end = at_question(loaded);
    EXPECT_TRUE(loaded.exited_cleanly()) << loaded.how_it_ended() << "\n" << end.text();
    EXPECT_EQ(end.from(14, 10), "Press the ESC key to terminate load.") << end.text();
    EXPECT_EQ(end.from(20, 10), "Continue load? [Y/N]") << end.text();

    const std::string index = read_file(index_file);
    EXPECT_TRUE(index.compare(0, index_block_size, built_index, 0, index_block_size) == 0)
        << "the header holds root offset "
        << load_int32(reinterpret_cast<const uint8_t*>(index.data()) + 4)
        << " and next node offset "
        << load_int32(reinterpret_cast<const uint8_t*>(index.data()) + 16);
    expect_data_base_as_the_loads_may_leave_it();
}

// Stations that run their TIMED Tests at the same moment, started together
// with one process number (a script, on clocks kept in step), take one name
// from the rule: each series that finds its name taken at the moment it
// creates the file moves on to the next letter, so every run completes;
// they append to the same two result files, and every report arrives whole,
// once.
TEST_F(StationsTest, TimedTestsRunAtOnceAllCompleteAndArriveWhole) {
    constexpr int station_count = 6, runs_each = 3;
    std::vector<std::unique_ptr<Station>> stations;
    for (int s = 0; s < station_count; ++s) {
        stations.push_back(std::make_unique<Station>([s](StationConsole& console) {
            console.key_budget = 100;
            set_process_number(7695);
            use_record_sizes({16384, 4096});
            for (int run = 0; run < runs_each; ++run) {
                console.push_keys("station " + std::to_string(s) + " run " + std::to_string(run) +
                                  "\r");
                console.push_key(' ');
                if (timed_test(65536, "TMPXXXXX") != 0) _exit(20);
            }
        }));
    }
    for (auto& station : stations) {
        const StationReport report = station->finish();
        EXPECT_TRUE(report.exited_cleanly()) << report.how_it_ended();
    }

    for (const char* name : {"VEXBENCH.TXT", "VEXBENCH.CSV"}) {
        const ResultFile file = parse_result_file(read_file(name));
        EXPECT_TRUE(file.warnings.empty()) << name << " line " << file.warnings.front().line << ": "
                                           << file.warnings.front().message;
        ASSERT_EQ(file.runs.size(), static_cast<size_t>(station_count * runs_each)) << name;
        std::set<std::string> load_types;
        for (const TimedRun& run : file.runs) {
            load_types.insert(run.load_type);
            EXPECT_EQ(run.record_sizes, (std::vector<int64_t>{16384, 4096}))
                << name << " " << run.load_type;
            for (const auto& seconds : run.seconds)
                EXPECT_EQ(seconds.size(), 2u) << name << " " << run.load_type;
        }
        EXPECT_EQ(load_types.size(), static_cast<size_t>(station_count * runs_each))
            << name << ": a report twice";
    }
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"VEXBENCH.CSV", "VEXBENCH.JSONL", "VEXBENCH.TXT"}))
        << "a work file was left behind";
}

}  // namespace
