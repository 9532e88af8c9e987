// vexbench-report's command line as an operator types it: the options in
// their short and long forms, "--" before a file whose name begins with a
// dash, and what a wrong command line gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "report_fixtures.h"
#include "support/test_support.h"

namespace {

struct Outcome {
    int status = -1;  // the exit status, -1 when the program did not exit
    std::string out, err;
};

// Runs the program with exactly these arguments (no shell between), its
// standard output and error caught in files of the current directory.
Outcome run_report(const std::vector<std::string>& arguments) {
    Outcome outcome;
    const pid_t child = start_program(VEXBENCH_REPORT_BINARY, arguments, ".out", ".err");
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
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
    const std::string usage = "Usage: vexbench-report [-f FORMAT] [-o OUTPUT] [FILE...]";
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
        {{"-h"}, 0, "--output=OUTPUT", "", ""},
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
        {{"-x"}, 2, "", "vexbench-report: unknown option -x\n" + usage, ""},
        {{"-hx"}, 0, usage, "", ""},  // the options of a group are taken in order
        {{"-xh"}, 2, "", "unknown option -x", ""},
        {{"--frobnicate"}, 2, "", "vexbench-report: unknown option --frobnicate\n", ""},
        {{"--help=yes"}, 2, "", "--help takes no value", ""},
        {{"-o"}, 2, "", "-o needs a value\n" + usage, ""},
        {{"--output"}, 2, "", "--output needs a value", ""},
        {{"-x", "-o"}, 2, "", "unknown option -x", ""},
        // The format in every form; csv and json go to standard output.
        {{"--format=csv"}, 0, "run,source,id,time,host,", "", ""},
        {{"--format", "json"}, 0, "[\n", "", ""},
        {{"-fjson"}, 0, "\"load_type\": \"none\"", "", ""},
        {{"-f", "html", "-o", "-"}, 0, "<svg", "", ""},
        {{"-f", "csv", "-o", "x.html"}, 0, "", "1 run from VEXBENCH.CSV written to x.html", ""},
        {{"--format=xml"}, 2, "", "unknown format xml; html, csv or json", ""},
        {{"-f"}, 2, "", "-f needs a value", ""},
        {{"--format"}, 2, "", "--format needs a value", ""},
        // Several files; one named twice is read once.
        {{"VEXBENCH.CSV", "--", "-x"},
         0,
         "",
         "2 runs from VEXBENCH.CSV, -x written",
         "VEXBENCH.HTML"},
        {{"VEXBENCH.CSV", "./VEXBENCH.CSV"},
         0,
         "",
         "1 run from VEXBENCH.CSV written",
         "VEXBENCH.HTML"},
        {{"A.CSV", "VEXBENCH.CSV"}, 1, "", "cannot read A.CSV: No such file or directory", ""},
        // The output never replaces a file being read.
        {{"-o", "VEXBENCH.CSV"},
         1,
         "",
         "VEXBENCH.CSV is a file being read; it is not replaced",
         ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE("vexbench-report" + shown);
        ScopedTempDir dir;
        write_file("VEXBENCH.CSV", one_report);
        write_file("-x", one_report);
        const Outcome outcome = run_report(c.arguments);
        EXPECT_EQ(read_file("VEXBENCH.CSV"), one_report);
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
        // A usage error names the usage and where to learn more; nothing else does.
        EXPECT_EQ(has(outcome.err, usage), c.status == 2) << outcome.err;
        EXPECT_EQ(has(outcome.err, "\nTry 'vexbench-report --help' for more.\n"), c.status == 2)
            << outcome.err;
        for (const char* page : {"VEXBENCH.HTML", "x.html"}) {
            EXPECT_EQ(holds_page(page), c.page == page) << page;
        }
    }
}

// The precise result file beside the CSV file is read without being named;
// a file named on the command line is known by what it holds.
TEST(ReportCommand, ReadsThePreciseResultFileBesideOrAsNamed) {
    fixtures::Sample s;
    s.load = "none";
    s.seconds = 4.0;
    s.sizes = {512};
    const std::string records = fixtures::timed_record(s, "ws01", "2026-12-24T10:00:00Z") +
                                "{\"type\":\"timed\"\r\n" +
                                fixtures::load_record(3, "ws02", "2026-12-24T09:00:00Z", {4, 5, 6});
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // a part of standard error
        bool precise;     // the page shows the precise figures
    };
    const Case cases[] = {
        {{}, "1 run from VEXBENCH.CSV, VEXBENCH.JSONL written to VEXBENCH.HTML", true},
        {{"RUNS.CSV"}, "1 run from RUNS.CSV, RUNS.JSONL written", true},
        {{"RUNS"}, "1 run from RUNS, RUNS.JSONL written", true},
        {{"VEXBENCH.JSONL"}, "1 run from VEXBENCH.JSONL written", true},
        // Named by content: the file beside is not read then.
        {{"VEXBENCH.CSV", "precise.log"}, "1 run from VEXBENCH.CSV, precise.log written", true},
        {{"OLD.CSV"}, "1 run from OLD.CSV written", false},  // no OLD.JSONL: runs from before
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE("vexbench-report" + shown);
        ScopedTempDir dir;
        for (const char* name : {"VEXBENCH.CSV", "RUNS.CSV", "RUNS", "OLD.CSV"})
            write_file(name, fixtures::csv_report(s));
        for (const char* name : {"VEXBENCH.JSONL", "RUNS.JSONL", "precise.log"})
            write_file(name, records);
        const Outcome outcome = run_report(c.arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(has(outcome.err, c.err)) << outcome.err;
        EXPECT_EQ(has(outcome.err, ":2: JSON record skipped: not a valid JSON record"), c.precise)
            << outcome.err;
        const std::string page = read_file("VEXBENCH.HTML");
        EXPECT_EQ(has(page, "id=\"throughput-0\""), c.precise);
        EXPECT_EQ(has(page, "id=\"rate-3\""), c.precise);
    }
}

// A damaged file's bytes are quoted in a warning on the operator's terminal:
// an escape sequence among them must not reach it.
TEST(ReportCommand, AWarningShowsNoControlCharacterOfTheFile) {
    ScopedTempDir dir;
    write_file("VEXBENCH.CSV", one_report);
    write_file("VEXBENCH.JSONL",
               "{\"type\":\"\\u001b]0;owned\\u0007\\u001b[2J\",\"host\":\"ws\","
               "\"time\":\"2026-12-24T10:00:00Z\"}\n");
    const Outcome outcome = run_report({});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("VEXBENCH.JSONL:1: JSON record skipped: a record of the unknown "
                               "type \"?]0;owned??[2J\""),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos);
}

// Files that a bad neighbour planted at the output's name in a shared
// directory: the output replaces them, and what they point to stays as it was.
TEST(ReportCommand, ReplacesWhateverStandsAtTheOutputsName) {
    struct Case {
        std::vector<std::string> format;
        std::string planted;  // "symlink", "hard link", "file" or "directory"
        int status;
        std::string holds;  // a part of the output
    };
    const Case cases[] = {
        {{}, "symlink", 0, "<svg"},
        {{}, "hard link", 0, "<svg"},
        {{}, "file", 0, "<svg"},
        {{"--format=csv"}, "symlink", 0, "run,source"},
        {{"--format=json"}, "hard link", 0, "\"record_size\": 512"},
        {{}, "directory", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format.empty() ? "html" : c.format[0]) + " over a " + c.planted);
        ScopedTempDir dir;
        write_file("VEXBENCH.CSV", one_report);
        write_file("victim", "someone's file");
        int planted = 0;
        if (c.planted == "symlink") planted = symlink("victim", "OUT");
        if (c.planted == "hard link") planted = link("victim", "OUT");
        if (c.planted == "file") write_file("OUT", "the earlier output");
        if (c.planted == "directory") planted = mkdir("OUT", 0755);
        ASSERT_EQ(planted, 0);
        std::vector<std::string> arguments = c.format;
        arguments.insert(arguments.end(), {"-o", "OUT"});
        const Outcome outcome = run_report(arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(read_file("victim"), "someone's file");
        struct stat info {};
        ASSERT_EQ(lstat("OUT", &info), 0);
        if (c.status == 0) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_TRUE(has(read_file("OUT"), c.holds));
        } else {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_TRUE(has(outcome.err, "cannot write OUT")) << outcome.err;
        }
        // Nothing is left beside it, whether the output was written or not.
        EXPECT_EQ(directory_entries(), (std::vector<std::string>{"OUT", "VEXBENCH.CSV", "victim"}));
    }
}

}  // namespace
