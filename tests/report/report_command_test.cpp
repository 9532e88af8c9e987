// vexbench-report's command line as an operator types it: the options in
// their short and long forms, "--" before a file whose name begins with a
// dash, and what a wrong command line gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // the exit status, -1 when the program did not exit
    std::string out, err;
};

// Runs the program with exactly these arguments (no shell between), its
// standard output and error caught in files of the current directory.
Outcome run_report(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VEXBENCH_REPORT_BINARY));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, ".out", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, ".err", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Outcome outcome;
    pid_t child = 0;
    if (posix_spawn(&child, VEXBENCH_REPORT_BINARY, &files, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&files);
    outcome.out = read_file(".out");
    outcome.err = read_file(".err");
    unlink(".out");
    unlink(".err");
    return outcome;
}

// One report of one run, as the TIMED Test appends it to the CSV file.
const char* one_report =
    "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\r\n\r\n"
    "\"LAN  Name: \",\"Lab\"\r\n\"Test Type: \",\"LAN Benchmark TIMED Test\"\r\n"
    "\"Load Type: \",\"none\"\r\n\"Evaluator: \",\"Ann\"\r\n\"Comment  : \",\"\"\r\n"
    "\"File size: \",1048576,\" bytes\"\r\n\r\n\r\n"
    "\"Record size (bytes):\",   512\r\n"
    "\"Append to file     :\",   4.0\r\n"
    "\"Sequential read    :\",   3.0\r\n"
    "\"Sequential write   :\",   4.0\r\n"
    "\"Random read        :\",   6.0\r\n"
    "\"Random write       :\",   7.0\r\n"
    "\"  Record totals    :\",  24.0\r\n\r\n"
    "\"Total time         :\",  24.0\r\n\r\n\r\n";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool holds_page(const std::string& name) {
    return exists(name) && has(read_file(name), "<svg");
}

TEST(ReportCommand, OptionsInTheirShortAndLongFormsAndWrongCommandLines) {
    const std::string usage = "Usage: vexbench-report [-o PAGE] [CSV-FILE]";
    const std::string version = std::string("vexbench-report ") + VEXBENCH_PROJECT_VERSION + "\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;   // a part of standard output ("" for nothing at all)
        std::string err;   // a part of standard error ("" for nothing at all)
        std::string page;  // the file that holds the page afterwards ("" for none)
    };
    const Case cases[] = {
        // Asked for help or the version: the answer on standard output, no page.
        {{"--help"}, 0, usage, "", ""},
        {{"-h"}, 0, "--output=PAGE", "", ""},
        {{"--version"}, 0, version, "", ""},
        {{"--vers"}, 0, version, "", ""},  // a long option can be shortened while it is unique
        // The page's name in every form getopt_long takes.
        {{"--output=x.html"}, 0, "", "1 run from VEXBENCH.CSV written to x.html", "x.html"},
        {{"--output", "x.html"}, 0, "", "written to x.html", "x.html"},
        {{"-o", "x.html"}, 0, "", "written to x.html", "x.html"},
        {{"-ox.html"}, 0, "", "written to x.html", "x.html"},
        {{"VEXBENCH.CSV", "-o", "x.html"}, 0, "", "written to x.html", "x.html"},
        {{"-o", "-"}, 0, "<svg", "", ""},
        {{"--output=-"}, 0, "<svg", "", ""},
        // "--" ends the options: what follows is the result file, dash or not.
        {{"--"}, 0, "", "from VEXBENCH.CSV written to VEXBENCH.HTML", "VEXBENCH.HTML"},
        {{"--", "-x"}, 0, "", "1 run from -x written to VEXBENCH.HTML", "VEXBENCH.HTML"},
        {{"-o", "x.html", "--", "-x"}, 0, "", "from -x written to x.html", "x.html"},
        {{"--", "--help"}, 1, "", "cannot read --help", ""},
        // Wrong command lines: what was wrong and the usage, on standard error.
        {{"-x"}, 2, "", "vexbench-report: unknown option -x (see --help)\n" + usage, ""},
        {{"-hx"}, 0, usage, "", ""},  // the options of a group are taken in order
        {{"-xh"}, 2, "", "unknown option -x", ""},
        {{"--frobnicate"}, 2, "", "unknown option --frobnicate (see --help)", ""},
        {{"--help=yes"}, 2, "", "--help takes no value", ""},
        {{"-o"}, 2, "", "-o needs the name of the page (see --help)\n" + usage, ""},
        {{"--output"}, 2, "", "--output needs the name of the page", ""},
        {{"A.CSV", "B.CSV"}, 2, "", "only one result file can be read", ""},
        {{"-x", "-o"}, 2, "", "unknown option -x", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE("vexbench-report" + shown);
        ScopedTempDir dir;
        write_file("VEXBENCH.CSV", one_report);
        write_file("-x", one_report);
        const Outcome outcome = run_report(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        if (c.out.empty()) {
            EXPECT_EQ(outcome.out, "");
        } else {
            EXPECT_TRUE(has(outcome.out, c.out)) << outcome.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_TRUE(has(outcome.err, c.err)) << outcome.err;
        }
        // A usage error names the usage; nothing else does.
        EXPECT_EQ(has(outcome.err, usage), c.status == 2) << outcome.err;
        for (const char* page : {"VEXBENCH.HTML", "x.html"}) {
            EXPECT_EQ(holds_page(page), c.page == page) << page;
        }
    }
}

}  // namespace
