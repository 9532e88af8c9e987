// vexbench-run fleet under mpirun on this machine: four real ranks, the
// test station and three load stations, on one directory or on directories
// of their own. Whole runs with loads 1, 2 and 3 and the TIMED Test, a
// scaling run, a station that fails on purpose and one that dies; what the
// reports, the records and the directory hold afterwards.
//
// Exit status 77 (skipped) where mpirun is missing or vexbench-run was built
// without Open MPI.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run/run_support.h"
#include "results/record_schema.h"
#include "support/fake_mount.h"

namespace {

using nlohmann::json;

std::string mpirun;
std::string as_root;  // --allow-run-as-root when the tests run as root

std::string found_mpirun() {
    std::string named = VEXBENCH_MPIRUN;
    if (!named.empty() && named.find("NOTFOUND") == std::string::npos &&
        access(named.c_str(), X_OK) == 0)
        return named;
    const ProgramRun which = run_shell("command -v mpirun");
    if (which.status != 0) return "";
    std::string path = which.out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

void write_setup(const std::string& directory) {
    const std::vector<std::string> values{"Fleet tester", "Fleet LAN",    "",
                                          "64K  512  4K", "100K",         "2 levels",
                                          "TMPXXXXX",     "VEXBENCH.IDX", "VEXBENCH.DAT",
                                          "VEXBENCH.TXT", "VEXBENCH.CSV", "No"};
    std::string text;
    for (const std::string& value : values) text += value + "\r\n";
    write_file(directory + "/VEXBENCH.ARG", text);
}

// mpirun with the options every run of these tests takes (more ranks than
// cores; as root when the tests are), then the words.
std::string mpirun_words(const std::string& words) {
    return mpirun + " --oversubscribe " + as_root + " " + words;
}

std::string run_binary() {
    return VEXBENCH_RUN_BINARY;
}

// Seconds since the epoch of an ISO 8601 UTC time "2026-12-24T11:49:03Z".
long epoch_of(const std::string& iso) {
    std::tm utc{};
    if (strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr) return -1;
    return static_cast<long>(timegm(&utc));
}

class Fleet : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    void SetUp() override { write_setup("."); }
};

// Every record of the file as the record schema describes it, where its
// validator is installed.
void expect_valid_records(const std::string& file) {
    if (!record_validator_missing().empty()) return;
    const SchemaVerdict verdict = validate_record_file(file);
    EXPECT_EQ(verdict.status, 0) << verdict.output;
}

// What the lock check across the stations found, in every record.
void expect_locks(const std::vector<json>& records, const std::string& verdict, bool forced) {
    for (const json& record : records) {
        ASSERT_TRUE(record.contains("fleet")) << record.dump();
        EXPECT_EQ(record["fleet"].value("locks", json()),
                  (json{{"verdict", verdict}, {"forced", forced}}))
            << record.dump();
    }
}

// The names of the lock check's probe files left in a directory.
std::vector<std::string> probe_files_in(const std::string& directory) {
    std::vector<std::string> probes;
    for (const std::string& name : directory_entries(directory))
        if (name.rfind(".vexbench-fleetlock_", 0) == 0) probes.push_back(name);
    return probes;
}

// Every record's id once; every fleet object of the run's.
void expect_one_run(const std::vector<json>& records, std::string& run_id) {
    std::set<std::string> ids;
    for (const json& record : records) {
        ASSERT_TRUE(record.is_object());
        EXPECT_TRUE(ids.insert(record.value("id", "")).second) << "twice: " << record.dump();
        ASSERT_TRUE(record.contains("fleet")) << record.dump();
        const json& fleet = record["fleet"];
        if (run_id.empty()) run_id = fleet.value("run", "");
        EXPECT_EQ(fleet.value("run", ""), run_id);
        EXPECT_EQ(run_id.size(), 32u);
    }
}

TEST_F(Fleet, ThreeLoadsRunThroughTheTimedTestAndEveryRecordArrivesOnce) {
    const ProgramRun run =
        run_shell(mpirun_words("-np 4 " + run_binary() + " fleet --loads 1,2,3 --warmup 1.5"), 300);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<json> records = records_in("VEXBENCH.JSONL");
    std::string run_id;
    expect_one_run(records, run_id);
    expect_valid_records("VEXBENCH.JSONL");
    const std::string plan = "3 load stations: 1 x 1, 1 x 2, 1 x 3";
    // Before anything ran, each station tried the others' locks here.
    expect_locks(records, "exclude", false);
    EXPECT_NE(run.err.find("vexbench-run: byte-range locks exclude between the 4 stations\n"),
              std::string::npos)
        << run.err;

    // The data base was missing: the test station built it first.
    const std::vector<json> builds = records_of_type(records, "build");
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0]["build"]["levels"], 2);
    const std::vector<json> timed = records_of_type(records, "timed");
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0]["timed"]["load_type"], plan);
    EXPECT_EQ(timed[0]["fleet"]["phase"], 0);
    EXPECT_EQ(timed[0]["fleet"]["load_stations"], 3);
    EXPECT_EQ(timed[0]["fleet"]["plan"], plan);
    EXPECT_EQ(timed[0]["timed"]["terminated"], false);

    // The TIMED Test's span: from its start, all its tests' time at least.
    const long timed_start = epoch_of(timed[0].value("time", ""));
    int64_t timed_ns = 0;
    for (const json& test : timed[0]["timed"]["tests"]) timed_ns += test["ns"].get<int64_t>();
    ASSERT_GT(timed_start, 0);

    const std::vector<json> loads = records_of_type(records, "load");
    ASSERT_EQ(loads.size(), 3u) << "one record of each station's run";
    std::set<int> load_numbers;
    for (const json& load : loads) {
        SCOPED_TRACE(load.dump().substr(0, 300));
        load_numbers.insert(load["load"]["load"].get<int>());
        EXPECT_EQ(load["fleet"]["phase"], 0);
        EXPECT_EQ(load["fleet"]["load_stations"], 3);
        EXPECT_EQ(load["fleet"]["plan"], plan);
        // Counting while the TIMED Test ran: begun before it (the warm-up
        // lies between), ended after it (times are whole seconds, hence
        // the second of slack), and steps in every second of the run but
        // the last, which may have begun just as the run ended.
        const long load_start = epoch_of(load.value("time", ""));
        const double load_end =
            static_cast<double>(load_start) + load["load"]["ns"].get<double>() / 1e9 + 1.0;
        EXPECT_LE(load_start, timed_start);
        EXPECT_GE(load_end, static_cast<double>(timed_start) + static_cast<double>(timed_ns) / 1e9);
        const json& counts = load["load"]["samples"]["counts"];
        ASSERT_GE(counts.size(), 2u);
        for (size_t i = 0; i + 1 < counts.size(); ++i)
            EXPECT_GT(counts[i].get<int64_t>(), 0) << "second " << i;
        // The window: the TIMED Test's span, within the run, its steps a
        // part of the run's at about the rate of the seconds around it.
        ASSERT_TRUE(load["load"].contains("window"));
        const json& window = load["load"]["window"];
        EXPECT_GE(window["ns"].get<int64_t>(), timed_ns);
        EXPECT_LT(window["ns"].get<int64_t>(), load["load"]["ns"].get<int64_t>());
        EXPECT_GT(window["count"].get<int64_t>(), 0);
        EXPECT_LT(window["count"].get<int64_t>(), load["load"]["count"].get<int64_t>());
        const double whole_rate = load["load"]["per_s"].get<double>();
        EXPECT_GT(window["per_s"].get<double>(), whole_rate / 20) << "a window rate far off";
        EXPECT_LT(window["per_s"].get<double>(), whole_rate * 20) << "a window rate far off";
        EXPECT_GT(window["latency_ns"]["p50"].get<int64_t>(), 0);
    }
    EXPECT_EQ(load_numbers, (std::set<int>{1, 2, 3}));
    // While the loads ran, rank 0 said their rates once a second.
    EXPECT_NE(run.err.find("vexbench-run: now: load 1 "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("all 3 load stations, during the TIMED Test: "), std::string::npos)
        << run.out;

    // Both reports, with the plan as the load type.
    EXPECT_NE(read_file("VEXBENCH.TXT").find("Load Type: " + plan + "\r\n"), std::string::npos);
    EXPECT_NE(read_file("VEXBENCH.CSV").find("\"Load Type: \",\"" + plan + "\""),
              std::string::npos);
    // The table: every station with its load and rate, the TIMED figures.
    EXPECT_NE(run.out.find("Fleet run " + run_id +
                           "\nLocks: byte-range locks exclude between the 4 stations\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Phase 0: " + plan), std::string::npos) << run.out;
    for (const char* rank_and_load : {"\n  1     ", "\n  2     ", "\n  3     "})
        EXPECT_NE(run.out.find(rank_and_load), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Record size  Test             Seconds    Precise s"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("          512  Append to file"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("         4096  Random write"), std::string::npos) << run.out;
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    EXPECT_EQ(probe_files_in("."), std::vector<std::string>{});
}

TEST_F(Fleet, AScalingRunTimesWithNoneOneTwoAndAllLoadStations) {
    const ProgramRun run = run_shell(
        mpirun_words("-np 4 " + run_binary() + " fleet --loads 2,1 --scale --warmup 0.5 --quiet"),
        300);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err.find("vexbench-run"), std::string::npos) << "--quiet: " << run.err;
    const std::vector<json> records = records_in("VEXBENCH.JSONL");
    std::string run_id;
    expect_one_run(records, run_id);
    EXPECT_TRUE(records_of_type(records, "build").empty()) << "no load 3, no build";

    const std::vector<json> timed = records_of_type(records, "timed");
    ASSERT_EQ(timed.size(), 4u);
    const char* plans[] = {"no load station", "1 load station: 1 x 2",
                           "2 load stations: 1 x 2, 1 x 1", "3 load stations: 2 x 2, 1 x 1"};
    for (int phase = 0; phase < 4; ++phase) {
        EXPECT_EQ(timed[phase]["fleet"]["phase"], phase);
        EXPECT_EQ(timed[phase]["fleet"]["load_stations"], phase);
        EXPECT_EQ(timed[phase]["fleet"]["plan"], plans[phase]);
        EXPECT_EQ(timed[phase]["timed"]["load_type"], plans[phase]);
    }
    // Each phase's loads carry its number; station k runs from phase k on.
    std::map<int, std::vector<int>> loads_by_phase;
    for (const json& load : records_of_type(records, "load")) {
        const int phase = load["fleet"]["phase"];
        EXPECT_EQ(load["fleet"]["load_stations"], phase);
        loads_by_phase[phase].push_back(load["load"]["load"].get<int>());
    }
    EXPECT_EQ(loads_by_phase.count(0), 0u);
    for (int phase = 1; phase < 4; ++phase) {
        std::vector<int> expected{2, 1, 2};
        expected.resize(static_cast<size_t>(phase));
        std::vector<int> got = loads_by_phase[phase];
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << "phase " << phase;
    }
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});

    // vexbench-report draws the phases as its scaling chart.
    const ProgramRun report = run_shell(std::string(VEXBENCH_REPORT_BINARY) + " -o page.html");
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = read_file("page.html");
    EXPECT_NE(page.find("Scaling"), std::string::npos);
    EXPECT_NE(page.find(run_id.substr(0, 8) + ", phase 3: 3 load stations: 2 x 2, 1 x 1"),
              std::string::npos);
}

TEST_F(Fleet, StationsInDirectoriesOfTheirOwnHaveTheirRecordsGathered) {
    mkdir("test", 0755);
    mkdir("loads", 0755);
    write_setup("test");
    write_setup("loads");
    // One application context per place, as for hosts that mount the share
    // at different places.
    const ProgramRun run =
        run_shell(mpirun_words("-np 1 -wdir test " + run_binary() +
                               " fleet --loads 1,2 --warmup 0.5 -q : -np 3 -wdir loads " +
                               run_binary() + " fleet --loads 1,2"),
                  300);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<json> gathered = records_in("test/VEXBENCH.JSONL");
    std::string run_id;
    expect_one_run(gathered, run_id);
    expect_valid_records("test/VEXBENCH.JSONL");
    EXPECT_EQ(records_of_type(gathered, "timed").size(), 1u);
    const std::vector<json> loads = records_of_type(gathered, "load");
    ASSERT_EQ(loads.size(), 3u);
    // The stations' own file holds their own records, and those are what
    // the test station gathered.
    std::set<std::string> station_ids, gathered_ids;
    for (const json& record : records_in("loads/VEXBENCH.JSONL"))
        station_ids.insert(record.value("id", ""));
    for (const json& record : loads) gathered_ids.insert(record.value("id", ""));
    EXPECT_EQ(station_ids, gathered_ids);
    EXPECT_EQ(work_files_in("test"), std::vector<std::string>{});
    EXPECT_EQ(work_files_in("loads"), std::vector<std::string>{});
    // The load stations share their directory, and their locks exclude
    // there; the test station sees none of their probe files.
    expect_locks(gathered, "exclude", false);
    EXPECT_NE(run.out.find("\nLocks: byte-range locks exclude between the stations that share a "
                           "directory\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(probe_files_in("test"), std::vector<std::string>{});
    EXPECT_EQ(probe_files_in("loads"), std::vector<std::string>{});
}

// On a file system that grants every lock (as clients that keep locks on
// the station do), the stations find each other's locks granted: a run
// with load 3 is refused before anything is built, one with the build goes
// on only when forced, and one with loads that lock nothing goes on.
TEST_F(Fleet, WhereLocksDoNotExcludeTheDataBaseIsRefusedUnlessForced) {
    SKIP_WITHOUT_FAKE_FS();
    const std::string backing = dir.path() + "/backing", mount = dir.path() + "/mount";
    FakeMount fake(backing, mount);
    ASSERT_TRUE(fake.mounted()) << "cannot mount the fake file system";
    write_setup(mount);
    const std::string fleet = mpirun_words("-np 3 -wdir " + mount + " " + run_binary() + " fleet ");

    const ProgramRun refused = run_shell(fleet + "--loads 3 --warmup 0.5 -q", 300);
    EXPECT_EQ(refused.status, 1) << refused.err << refused.out;
    EXPECT_NE(refused.err.find("vexbench-run: byte-range locks do NOT exclude between the 3 "
                               "stations: the data base load would corrupt its shared files\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("vexbench-run: locks: rank 1 was granted the lock that rank 2 "
                               "holds on its probe file\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("load 3 and the data base build need byte-range locks that "
                               "exclude between the stations (--force goes on all the same)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(directory_entries(backing), std::vector<std::string>{"VEXBENCH.ARG"})
        << "nothing built, no probe file left";

    const ProgramRun forced = run_shell(fleet + "--loads 1 --build --force --warmup 0.5 -q", 300);
    ASSERT_EQ(forced.status, 0) << forced.err << forced.out;
    EXPECT_NE(forced.err.find("going on with the data base all the same (--force)"),
              std::string::npos)
        << forced.err;
    std::vector<json> records = records_in(backing + "/VEXBENCH.JSONL");
    EXPECT_EQ(records_of_type(records, "build").size(), 1u);
    expect_locks(records, "do not exclude", true);
    expect_valid_records(backing + "/VEXBENCH.JSONL");

    // Load 1 takes no lock: the run goes on and its records say what the
    // stations found.
    ASSERT_EQ(unlink((backing + "/VEXBENCH.JSONL").c_str()), 0);
    const ProgramRun loads_1 = run_shell(fleet + "--loads 1 --warmup 0.5 -q", 300);
    ASSERT_EQ(loads_1.status, 0) << loads_1.err << loads_1.out;
    records = records_in(backing + "/VEXBENCH.JSONL");
    EXPECT_EQ(records_of_type(records, "timed").size(), 1u);
    expect_locks(records, "do not exclude", false);
    EXPECT_EQ(probe_files_in(backing), std::vector<std::string>{});
}

TEST_F(Fleet, AStationThatFailsEndsTheRunWithItsMessage) {
    // Rank 3 has an application context of its own: a work-file template
    // that names a missing directory.
    const ProgramRun run = run_shell(
        mpirun_words("-np 3 " + run_binary() + " fleet --loads 1,2 --warmup 30 -q : -np 1 " +
                     run_binary() + " --set 6=nodir/TMPXXXXX fleet --loads 1,2 -q"),
        300);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("vexbench-run: load station 3 (host "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", load 1) failed: Cannot open temporary file: NODIR/TMP"),
              std::string::npos)
        << run.err;
    // The others stopped as after N, their records gathered once; the TIMED
    // Test never began.
    const std::vector<json> records = records_in("VEXBENCH.JSONL");
    std::string run_id;
    expect_one_run(records, run_id);
    EXPECT_EQ(records_of_type(records, "timed").size(), 0u);
    std::multiset<int> loads;
    for (const json& load : records_of_type(records, "load"))
        loads.insert(load["load"]["load"].get<int>());
    EXPECT_EQ(loads, (std::multiset<int>{1, 2}));
    EXPECT_FALSE(exists("VEXBENCH.TXT"));
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
}

// The processes whose parent is the pid, with the rank Open MPI gave each.
std::map<int, pid_t> ranks_under(pid_t parent) {
    std::map<int, pid_t> ranks;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return ranks;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parent_of = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent_of) != 2 ||
            parent_of != parent)
            continue;
        const std::string environment = read_file("/proc/" + std::to_string(pid) + "/environ");
        const std::string key = std::string("OMPI_COMM_WORLD_RANK=");
        const size_t at = environment.find(key);
        if (at != std::string::npos) ranks[std::atoi(environment.c_str() + at + key.size())] = pid;
    }
    closedir(proc);
    return ranks;
}

TEST_F(Fleet, AStationThatDiesEndsTheRunAndTheOthersLeaveNoWorkFile) {
    const std::string command = mpirun_words("--mca odls_base_sigkill_timeout 3 -np 4 " +
                                             run_binary() + " fleet --loads 1,2 --warmup 120");
    const pid_t shell = fork();
    if (shell == 0) {
        const int out = open("fleet-out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("fleet-err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // exec: the shell becomes mpirun, whose children are the ranks.
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto ended = [&](int& status) {
        int raw = 0;
        if (waitpid(shell, &raw, WNOHANG) != shell) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    };
    int status = -1;
    bool running = false;
    for (int tenths = 0; tenths < 1200 && !running; ++tenths) {
        running = read_file("fleet-err.txt").find("all loads running") != std::string::npos;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(running) << read_file("fleet-err.txt");
    const std::map<int, pid_t> ranks = ranks_under(shell);
    ASSERT_EQ(ranks.size(), 4u);
    kill(ranks.at(2), SIGKILL);
    bool over = false;
    for (int tenths = 0; tenths < 600 && !over; ++tenths) {
        over = ended(status);
        if (!over) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!over) {
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
    ASSERT_TRUE(over) << "no rank may hang: the run must end";
    EXPECT_NE(status, 0);
    const std::string err = read_file("fleet-err.txt");
    EXPECT_NE(err.find("ended by signal 15"), std::string::npos) << err;
    // The rank that died had its load in a process of its own, which its
    // kernel told to stop as the rank went: every load ended as after ESC
    // and N, with its record and without its work file.
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    std::multiset<int> loads;
    for (const json& load : records_of_type(records_in("VEXBENCH.JSONL"), "load"))
        loads.insert(load["load"]["load"].get<int>());
    EXPECT_EQ(loads, (std::multiset<int>{1, 1, 2})) << "ranks 1 and 3 run load 1, rank 2 load 2";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    mpirun = found_mpirun();
    if (mpirun.empty()) {
        std::printf("SKIP: mpirun is missing (scripts/install-deps.sh installs openmpi-bin)\n");
        return 77;
    }
    const ProgramRun probe = run_shell(run_binary() + " fleet --loads 1");
    if (probe.err.find("built without Open MPI") != std::string::npos) {
        std::printf("SKIP: vexbench-run was built without Open MPI (libopenmpi-dev)\n");
        return 77;
    }
    if (geteuid() == 0) as_root = "--allow-run-as-root";
    return RUN_ALL_TESTS();
}
