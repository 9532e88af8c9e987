// vexbench-run as a user runs it, in a scratch directory: its command line,
// each action with its output, reports and precise records, the setup it
// works with, the failures it reports and the signals that end a load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "helpers/run/run_support.h"
#include "platform/cache_mode.h"

namespace {

using nlohmann::json;

class RunCommand : public StationTest {};

// The setup file as the program writes it: twelve lines with CR LF.
void write_setup(const std::string& name, const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += value + "\r\n";
    write_file(name, text);
}

std::vector<std::string> default_values() {
    return {"Tester",       "Scratch LAN",  "",
            "64K  512  4K", "100K",         "2 levels",
            "TMPXXXXX",     "VEXBENCH.IDX", "VEXBENCH.DAT",
            "VEXBENCH.TXT", "VEXBENCH.CSV", "No"};
}

TEST_F(RunCommand, TheCommandLineAsATable) {
    const std::string long_value(80, 'x');
    const struct {
        std::string arguments;
        int status;
        const char* out;  // a text standard output holds, "" for none at all
        const char* err;  // a text standard error holds, "" for none at all
    } cases[] = {
        {"--help", 0, "Usage: vexbench-run [OPTION]... load 1|2|3 [--seconds S]", ""},
        {"-h", 0, "--set ITEM=VALUE", ""},
        {"load 1 --help", 0, "--loads L[,L]... [--warmup S]", ""},
        {"--version", 0, "vexbench-run " VEXBENCH_PROJECT_VERSION "\n", ""},
        {"", 2, "", "say load, build, timed or fleet"},
        {"jump", 2, "", "unknown action jump"},
        {"load", 2, "", "load takes one load: 1, 2 or 3"},
        {"load 4", 2, "", "load takes one load: 1, 2 or 3"},
        {"load 1 2", 2, "", "load takes one load"},
        {"load 12", 2, "", "load takes one load"},
        {"load 1 --levels 3", 2, "", "--levels does not go with load"},
        {"load 1 --seconds", 2, "", "--seconds needs a value"},
        {"load 1 --seconds abc", 2, "", "--seconds needs a number of seconds from 0 to 86400"},
        {"load 1 --seconds=-1", 2, "", "--seconds needs a number"},
        {"load 1 --seconds 86401", 2, "", "--seconds needs a number"},
        {"build extra", 2, "", "build takes no operands"},
        {"build --seconds 2", 2, "", "--seconds does not go with build"},
        {"build --levels 8", 2, "", "--levels needs a number from 2 to 7"},
        {"build --levels=1", 2, "", "--levels needs a number from 2 to 7"},
        {"timed", 2, "", "timed needs --load-type TEXT"},
        {"timed --load-type", 2, "", "--load-type needs a value"},
        {"timed --load-type \"$(printf 'a\\tb')\"", 2, "", "--load-type holds a control character"},
        {"timed --load-type " + std::string(80, 'y'), 2, "", "--load-type holds at most 79"},
        {"timed --load-type x --scale", 2, "", "--scale does not go with timed"},
        {"--set 3 load 1", 2, "", "--set takes ITEM=VALUE"},
        {"--set C=x load 1", 2, "", "--set: no setup item C"},
        {"--set 1=" + long_value + " load 1", 2, "", "a value holds at most 79 characters"},
        {"--set 1=\"$(printf '\\342\\202\\254')\" load 1", 2, "",
         "a character that the program cannot hold"},
        {"--frob load 1", 2, "", "unknown option --frob"},
        {"--cache load 1", 2, "", "--cache takes keep, drop or direct"},
        {"--cache=Direct load 1", 2, "", "--cache takes keep, drop or direct"},
        {"-x load 1", 2, "", "unknown option -x"},
        {"--dir", 2, "", "--dir needs a value"},
        {"fleet", 2, "", "fleet needs --loads L[,L]..."},
        {"fleet --loads 1 --seconds 3", 2, "", "--seconds does not go with fleet"},
        {"fleet --loads 1,4", 2, "", "--loads takes loads 1, 2 or 3"},
        {"fleet --loads 1,,2", 2, "", "--loads takes loads 1, 2 or 3"},
        // The action's words may come before or after the options; "--"
        // ends them.
        {"-- load", 2, "", "load takes one load"},
        // Not the command line: the setup cannot be had.
        {"--dir missing-dir load 1", 1, "", "vexbench-run: cannot work in missing-dir"},
        {"--setup missing.arg load 1", 1, "",
         "vexbench-run: cannot read the setup file missing.arg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("vexbench-run " + c.arguments);
        const ProgramRun run = run_program(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (*c.out == '\0') {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        if (*c.err == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        if (c.status == 2) {
            EXPECT_NE(run.err.find("Usage: vexbench-run"), std::string::npos);
        }
        // Nothing of the program's is made by a command line that is not run.
        EXPECT_EQ(directory_entries(), std::vector<std::string>{}) << c.arguments;
    }
}

// The summary line of a load: the steps, the span, the rate, p50 and p99.
const std::regex summary_line(
    R"(load ([123]) \([A-Za-z ]+\): ([0-9]+) steps in ([0-9.]+) s, ([0-9.]+) steps/s, step latency p50 [0-9.]+ (ns|us|ms), p99 [0-9.]+ (ns|us|ms)\n)");

TEST_F(RunCommand, EachLoadRunsForItsSecondsAndSumsUpItsRecord) {
    write_setup("VEXBENCH.ARG", default_values());
    ASSERT_EQ(run_program("-q build").status, 0);
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        const size_t before = records_in("VEXBENCH.JSONL").size();
        const ProgramRun run =
            run_program("load " + std::to_string(load) + " --seconds 0.4 --quiet");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::smatch figures;
        ASSERT_TRUE(std::regex_match(run.out, figures, summary_line)) << run.out;
        EXPECT_EQ(figures[1], std::to_string(load));

        const std::vector<json> records = records_in("VEXBENCH.JSONL");
        ASSERT_EQ(records.size(), before + 1);
        const json& record = records.back();
        ASSERT_EQ(record.value("type", ""), "load") << record.dump();
        EXPECT_EQ(record["load"]["load"], load);
        EXPECT_EQ(std::to_string(record["load"]["count"].get<int64_t>()), figures[2].str());
        EXPECT_GT(record["load"]["count"].get<int64_t>(), 0);
        // Stopped once its first step was S seconds behind it, not before.
        EXPECT_GE(record["load"]["ns"].get<int64_t>(), 400'000'000);
        EXPECT_EQ(record["setup"]["3"], "64 Kbytes  512  4K") << "the setup as normalised";
        EXPECT_FALSE(record.contains("fleet"));
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    }
}

// Each action under --cache drop and direct: it runs without a failed
// transfer and its record says the mode its transfers ran with (the data
// base load drops where direct is asked; its nodes cannot be read past the
// cache). Where the file system refuses O_DIRECT, direct says so and runs
// nothing.
TEST_F(RunCommand, UnderEachCacheModeTheActionsRunAndTheirRecordsSayIt) {
    std::vector<std::string> values = default_values();
    values[3] = "64K  4K  16K";
    write_setup("VEXBENCH.ARG", values);
    ASSERT_EQ(run_program("-q build").status, 0);
    std::string problem;
    const bool direct_here = direct_transfer_unit(".", problem) > 0;
    const struct {
        const char* mode;
        const char* arguments;
        const char* recorded;
    } cases[] = {
        {"drop", "load 1 --seconds 0.3", "drop"},     {"drop", "load 2 --seconds 0.3", "drop"},
        {"drop", "load 3 --seconds 0.3", "drop"},     {"drop", "timed --load-type d", "drop"},
        {"direct", "load 1 --seconds 0.3", "direct"}, {"direct", "load 2 --seconds 0.3", "direct"},
        {"direct", "load 3 --seconds 0.3", "drop"},   {"direct", "timed --load-type d", "direct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.arguments);
        const bool refused =
            std::string(c.mode) == "direct" && !direct_here && std::string(c.recorded) == "direct";
        const size_t before = records_in("VEXBENCH.JSONL").size();
        const ProgramRun run = run_program(std::string("-q --cache ") + c.mode + " " + c.arguments);
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
        const std::vector<json> records = records_in("VEXBENCH.JSONL");
        if (refused) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("Cannot use --cache direct: " + problem), std::string::npos)
                << run.err;
            EXPECT_EQ(records.size(), before);
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        ASSERT_EQ(records.size(), before + 1);
        const json& record = records.back();
        EXPECT_EQ(record["cache"], c.recorded);
        if (record.contains("load")) {
            EXPECT_GT(record["load"]["count"].get<int64_t>(), 0);
            EXPECT_EQ(record["load"].value("read_errors", 0), 0) << record["load"].dump();
            EXPECT_EQ(record["load"].value("write_errors", 0), 0);
        } else {
            EXPECT_EQ(record["timed"]["terminated"], false);
        }
    }
    if (!direct_here) GTEST_SKIP() << "no O_DIRECT here: " << problem;
}

// --cache direct is refused before anything is written where the TIMED
// Test's sizes are no multiples of the file system's unit.
TEST_F(RunCommand, DirectTransfersOfSizesTheFileSystemCannotTakeAreRefusedUpFront) {
    std::string problem;
    const int32_t unit = direct_transfer_unit(".", problem);
    if (unit <= 1) GTEST_SKIP() << "every size fits here";
    std::vector<std::string> values = default_values();
    values[3] = "64K  " + std::to_string(unit + 1);
    write_setup("VEXBENCH.ARG", values);
    const ProgramRun run = run_program("-q --cache direct timed --load-type x");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vexbench-run: Cannot use --cache direct: the record size " +
                           std::to_string(unit + 1) + " is not a multiple of " +
                           std::to_string(unit) + " bytes"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"VEXBENCH.ARG"});
}

// A load whose transfers fail goes on, as the program's loads do, and its
// summary gives the failed steps beside the steps; a run of which every
// step failed made no figure of the server and ends with status 1.
TEST_F(RunCommand, ALoadOfFailedStepsSaysSoAndEveryStepFailedIsAFailure) {
    write_setup("VEXBENCH.ARG", default_values());
    // A hard disk access file of no block: every read finds nothing.
    const ProgramRun run = run_program("load 2 --seconds 0.2 --quiet --set 4=0");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("vexbench-run: every step of the load failed"), std::string::npos)
        << run.err;
    const std::vector<json> records = records_in("VEXBENCH.JSONL");
    ASSERT_FALSE(records.empty());
    const int64_t count = records.back()["load"]["count"].get<int64_t>();
    ASSERT_GT(count, 0);
    EXPECT_EQ(records.back()["load"]["read_errors"].get<int64_t>(), count);
    const std::string steps = std::to_string(count);
    EXPECT_NE(run.out.find(steps + " steps (" + steps + " failed: " + steps + " read errors) in "),
              std::string::npos)
        << run.out;
}

// A value of --set that the setup's rules read as something else than it
// says is said on standard error, one line an item, with what it is read as
// and why; the run goes on with the value as read.
TEST_F(RunCommand, ValuesReadAsSomethingElseAreSaidOneLineAnItem) {
    const ProgramRun run =
        run_program("--set 3=70000 --set '4=2048M' --set 5=3 --set 9=out.txt build --levels 2 -q");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected_starts = {
        "vexbench-run: --set 3=70000: the file size \"70000\" is read as 4096 bytes: 70000 does "
        "not fit the 16 bits of a size number and wraps to 4464",
        "vexbench-run: --set 4=2048M: read as 0 bytes (0 bytes): ",
        "vexbench-run: --set 9=out.txt: read as OUT.TXT: file names are taken in upper case"};
    std::vector<std::string> lines;
    std::istringstream text(run.err);
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected_starts.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expected_starts[i], 0), 0u) << lines[i];
}

TEST_F(RunCommand, BuildTakesItsDepthFromTheSetupOrFromLevels) {
    const struct {
        const char* arguments;
        const char* out;
        long index_length, data_length;
        int levels, nodes, records;
    } cases[] = {
        {"--set 5=3 build", "build: 3 levels, 76 nodes, 527 records, ", 19712, 77996, 3, 76, 527},
        {"--set 5=3 build --levels 2", "build: 2 levels, 9 nodes, 65 records, ", 2560, 9620, 2, 9,
         65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = run_program(std::string("-q ") + c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        EXPECT_EQ(file_size("VEXBENCH.IDX"), c.index_length);
        EXPECT_EQ(file_size("VEXBENCH.DAT"), c.data_length);
        const json build = records_of_type(records_in("VEXBENCH.JSONL"), "build").back();
        EXPECT_EQ(build["build"]["levels"], c.levels);
        EXPECT_EQ(build["build"]["nodes"], c.nodes);
        EXPECT_EQ(build["build"]["records"], c.records);
        EXPECT_EQ(build["build"]["completed"], true);
    }
}

// The report as the text result file holds it, each line without CR LF and
// in UTF-8, as standard output should show it.
std::vector<std::string> report_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string latin1_to_utf8(const std::string& text) {
    std::string utf8;
    for (const unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

TEST_F(RunCommand, TimedPrintsTheReportItAppendedAndRecordsItsLoadType) {
    write_setup("VEXBENCH.ARG", default_values());
    // Typed in UTF-8, held in Latin-1 as a person at the terminal types it.
    const std::string load_type = "unter Last: \xC3\x87\xC3\xA0 zwei";
    for (const char* second : {"", "second "}) {
        SCOPED_TRACE(second);
        const long text_before = file_size("VEXBENCH.TXT") > 0 ? file_size("VEXBENCH.TXT") : 0;
        const ProgramRun run =
            run_program("-q timed --load-type '" + std::string(second) + load_type + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Exactly the report just appended, the earlier one left out.
        const std::string appended =
            read_file("VEXBENCH.TXT").substr(static_cast<size_t>(text_before));
        std::string expected;
        for (const std::string& line : report_lines(appended))
            expected += latin1_to_utf8(line) + "\n";
        while (expected.size() > 1 && expected.substr(expected.size() - 2) == "\n\n")
            expected.pop_back();
        // The report, then the precise figures of every test beside its
        // whole seconds.
        EXPECT_EQ(run.out.substr(0, expected.size()), expected);
        EXPECT_NE(run.out.find("\nPrecise figures of the TIMED Test:\n", expected.size() - 1),
                  std::string::npos)
            << run.out;
        const std::regex figures_row(
            R"(\n +4096  Random write +0\.0 +[0-9]+\.[0-9]{6} +[0-9]+\.[0-9]{2} +[0-9.]+ [mun]?s\n)");
        EXPECT_TRUE(std::regex_search(run.out, figures_row)) << run.out;
        EXPECT_NE(
            appended.find("Load Type: " + std::string(second) + "unter Last: \xC7\xE0 zwei\r\n"),
            std::string::npos);
        EXPECT_NE(run.out.find("Record size (bytes):   512 bytes    4 Kbytes"), std::string::npos);
        EXPECT_NE(run.out.find("Total test time    :"), std::string::npos);

        const json timed = records_of_type(records_in("VEXBENCH.JSONL"), "timed").back();
        EXPECT_EQ(timed["timed"]["load_type"], std::string(second) + load_type);
        EXPECT_EQ(timed["timed"]["terminated"], false);
        EXPECT_EQ(timed["timed"]["tests"].size(), 10u) << "five tests for each of two record sizes";
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    }
    EXPECT_EQ(records_of_type(records_in("VEXBENCH.JSONL"), "timed").size(), 2u);
    EXPECT_NE(
        read_file("VEXBENCH.CSV").find("\"Load Type: \",\"second unter Last: \xC7\xE0 zwei\""),
        std::string::npos);
}

TEST_F(RunCommand, SetAndSetupChooseTheValuesWithoutWritingTheSetupFile) {
    mkdir("work", 0755);
    std::vector<std::string> values = default_values();
    values[1] = "LAN of work";
    write_setup("work/VEXBENCH.ARG", values);
    values[1] = "LAN of other.arg";
    values[6] = "WRKXXXXX";
    write_setup("other.arg", values);
    const std::string work_setup = read_file("work/VEXBENCH.ARG");

    const struct {
        const char* arguments;
        const char* lan;        // setup item 1 in the record
        const char* template_;  // item 6
        const char* disk_size;  // item 4, normalised
        const char* beep;       // item B, normalised
    } cases[] = {
        {"--dir work", "LAN of work", "TMPXXXXX", "100 Kbytes", "No"},
        // The named file is read from where the runner was started.
        {"--dir work --setup other.arg", "LAN of other.arg", "WRKXXXXX", "100 Kbytes", "No"},
        {"--dir=work --setup=other.arg --set 6=tmpxxxxx --set 4=50k --set b=yes",
         "LAN of other.arg", "TMPXXXXX", "50 Kbytes", "Yes"},
        {"--set 1='LAN of set' --dir work --set 1='LAN of the last set'", "LAN of the last set",
         "TMPXXXXX", "100 Kbytes", "No"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = run_program(std::string(c.arguments) + " -q load 2 --seconds 0.1");
        ASSERT_EQ(run.status, 0) << run.err;
        const json record = records_in("work/VEXBENCH.JSONL").back();
        EXPECT_EQ(record["setup"]["1"], c.lan);
        EXPECT_EQ(record["setup"]["6"], c.template_);
        EXPECT_EQ(record["setup"]["4"], c.disk_size);
        EXPECT_EQ(record["setup"]["B"], c.beep);
        EXPECT_EQ(work_files_in("work"), std::vector<std::string>{});
    }
    EXPECT_EQ(read_file("work/VEXBENCH.ARG"), work_setup);
    EXPECT_FALSE(exists("VEXBENCH.JSONL"))
        << "the results go to the directory, not to where it started";
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"other.arg", "work"}));
}

TEST_F(RunCommand, AFailedActionSaysTheProgramsMessageAndExitsWithOne) {
    const std::string upper_6 =
        "--set 6=nodir/TMPXXXXX: read as NODIR/TMPXXXXX: file names are taken in upper case";
    const struct {
        const char* arguments;
        bool index_file_only;               // an index file is there, no data file
        std::vector<std::string> messages;  // the lines of standard error, in order
    } cases[] = {
        {"load 3", false, {"Cannot open index file: VEXBENCH.IDX"}},
        {"load 3", true, {"Cannot open data file: VEXBENCH.DAT"}},
        // A name given in lower case is said to be read in upper case first.
        {"--set 6=nodir/TMPXXXXX load 1",
         false,
         {upper_6, "Cannot open temporary file: NODIR/TMP"}},
        {"--set 6=nodir/TMPXXXXX load 2",
         false,
         {upper_6, "Cannot open temporary file: NODIR/TMP"}},
        {"--set 6=nodir/TMPXXXXX timed --load-type x",
         false,
         {upper_6, "Cannot open workfile: NODIR/TMP", "Error occurred."}},
        {"--set 7=NODIR/IDX build", false, {"Cannot create index file: NODIR/IDX"}},
        {"--set 8=NODIR/DAT build", false, {"Cannot create data file: NODIR/DAT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        if (c.index_file_only) write_file("VEXBENCH.IDX", "");
        const ProgramRun run = run_program(std::string("-q ") + c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.find("steps"), std::string::npos) << run.out;
        std::vector<std::string> lines;
        for (size_t start = 0; start < run.err.size();) {
            const size_t end = run.err.find('\n', start);
            lines.push_back(run.err.substr(start, end - start));
            start = end == std::string::npos ? run.err.size() : end + 1;
        }
        ASSERT_EQ(lines.size(), c.messages.size()) << run.err;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("vexbench-run: " + c.messages[i], 0), 0u) << run.err;
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
        EXPECT_FALSE(exists("VEXBENCH.TXT"));
        for (const json& record : records_in("VEXBENCH.JSONL")) {
            // A load that did not start made no record; a TIMED Test that
            // could not open its work file records that it was terminated.
            EXPECT_NE(record.value("type", ""), "load") << record.dump();
            if (record.value("type", "") == "timed") {
                EXPECT_EQ(record["timed"]["terminated"], true);
            }
        }
        unlink("VEXBENCH.JSONL");
        unlink("VEXBENCH.IDX");
        unlink("VEXBENCH.DAT");
    }
}

// Starts the program in the background with its output in files; its pid.
pid_t start_run(const std::vector<std::string>& arguments) {
    return start_program(VEXBENCH_RUN_BINARY, arguments, "bg-out.txt", "bg-err.txt");
}

// The exit status, or -1 when it did not end within the seconds (it is then killed).
int wait_for(pid_t pid, int seconds) {
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool wait_until(int seconds, const std::function<bool()>& condition) {
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

TEST_F(RunCommand, ASignalEndsALoadAsEscAndNDo) {
    const struct {
        int signal_number;
        int load;
    } cases[] = {{SIGTERM, 1}, {SIGINT, 2}, {SIGTERM, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal_number) + " during load " +
                     std::to_string(c.load));
        const pid_t pid = start_run({"--quiet", "load", std::to_string(c.load)});
        // The load has its work file once it runs, and steps until it is told.
        ASSERT_TRUE(wait_until(60, [] { return !work_files_in().empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(work_files_in().empty()) << "a load without --seconds goes on";
        kill(pid, c.signal_number);
        EXPECT_EQ(wait_for(pid, 60), 0);
        EXPECT_TRUE(std::regex_match(read_file("bg-out.txt"), summary_line))
            << read_file("bg-out.txt");
        EXPECT_EQ(read_file("bg-err.txt"), "");
        const std::vector<json> loads = records_of_type(records_in("VEXBENCH.JSONL"), "load");
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0]["load"]["load"], c.load);
        EXPECT_GT(loads[0]["load"]["count"].get<int64_t>(), 0);
        EXPECT_EQ(work_files_in(), std::vector<std::string>{});
        unlink("VEXBENCH.JSONL");
    }
}

// Every way of ending vexbench-run takes its work files away: timeout's
// signal (to the program and to its process group, a moment apart) stops a
// TIMED Test before its next transfer, its record of what was timed marked
// terminated; a second signal ends the program at once, and its work file
// goes all the same.
TEST_F(RunCommand, ASignalStopsATimedTestAndASecondOneEndsAtOnceWithoutLeavingFiles) {
    const ProgramRun run = run_shell("timeout -s TERM 0.5 " + std::string(VEXBENCH_RUN_BINARY) +
                                     " --set '3=1000M 512' timed --load-type stopped");
    EXPECT_EQ(run.status, 124) << run.err;
    EXPECT_NE(run.err.find("*** Test Terminated ***"), std::string::npos) << run.err;
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
    const std::vector<json> timed = records_of_type(records_in("VEXBENCH.JSONL"), "timed");
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0]["timed"]["terminated"], true);
    EXPECT_EQ(timed[0]["timed"]["load_type"], "stopped");
    EXPECT_FALSE(exists("VEXBENCH.TXT"));

    // The hard disk access load writes its work file before its first key
    // poll: the first signal waits for the poll, the second does not.
    const pid_t pid = start_run({"--quiet", "--set", "4=2000M", "load", "2"});
    ASSERT_TRUE(wait_until(60, [] { return !work_files_in().empty(); }));
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid, 60), 128 + SIGTERM);
    EXPECT_EQ(work_files_in(), std::vector<std::string>{});
}

TEST_F(RunCommand, ProgressIsALineEveryTenSecondsWithoutATerminal) {
    const ProgramRun run = run_program("load 1 --seconds 10.5");
    ASSERT_EQ(run.status, 0) << run.err;
    // "vexbench-run: 10 s: 1230 bytes": the load's own count line.
    const std::regex progress_line(R"(vexbench-run: [0-9]+ s: [0-9]+ bytes\n)");
    size_t lines = 0;
    for (size_t start = 0; start < run.err.size(); ++lines) {
        const size_t end = run.err.find('\n', start);
        ASSERT_NE(end, std::string::npos) << run.err;
        EXPECT_TRUE(std::regex_match(run.err.substr(start, end - start + 1), progress_line))
            << run.err;
        start = end + 1;
    }
    EXPECT_GE(lines, 1u);
}

TEST_F(RunCommand, OnATerminalTheCountLineIsRedrawnInPlace) {
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    // script gives the program a terminal for both outputs; what it read
    // from the terminal goes to the file.
    const ProgramRun run = run_shell("script -qefc '" + std::string(VEXBENCH_RUN_BINARY) +
                                     " load 2 --seconds 1.5' typescript.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string shown = read_file("typescript.txt");
    EXPECT_TRUE(std::regex_search(shown, std::regex("\r[0-9]+ records"))) << shown;
    // A few redraws a second, not one per step.
    size_t redraws = 0;
    for (size_t at = shown.find("\r"); at != std::string::npos; at = shown.find("\r", at + 1))
        if (at + 1 < shown.size() && std::isdigit(static_cast<unsigned char>(shown[at + 1])))
            ++redraws;
    EXPECT_GE(redraws, 2u);
    EXPECT_LE(redraws, 20u);
    std::smatch summary;
    EXPECT_TRUE(std::regex_search(shown, summary,
                                  std::regex("load 2 \\(Hard Disk Access Load\\): [0-9]+ steps")));
}

}  // namespace
