// vexbench-report: turns a TIMED Test result file into one HTML page with a
// table of all runs and a chart per test.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "report/report_page.h"
#include "report/result_reports.h"

namespace {

const char* usage =
    "Usage: vexbench-report [CSV-FILE] [-o PAGE]\n"
    "Reads every TIMED Test report in a vexbench result file and writes one\n"
    "self-contained HTML page with a table of the runs and a chart per test.\n"
    "\n"
    "  CSV-FILE   the result file to read (default VEXBENCH.CSV); the text\n"
    "             result file (VEXBENCH.TXT) is read as well\n"
    "  -o PAGE    the page to write (default VEXBENCH.HTML); - writes to\n"
    "             standard output\n"
    "  --help     show this text\n"
    "\n"
    "A damaged or partly written report is skipped with a warning naming its\n"
    "line; the rest of the page is still written. Exit status: 0 when the page\n"
    "was written, 1 when the result file cannot be read, holds no report at\n"
    "all (no page is written then, so an earlier page stays) or the page cannot\n"
    "be written, 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string input = "VEXBENCH.CSV";
    std::string output = "VEXBENCH.HTML";
    bool input_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "-o") {
            if (i + 1 == argc) {
                std::fputs("vexbench-report: -o needs the name of the page\n", stderr);
                return 2;
            }
            output = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "vexbench-report: unknown option %s (see --help)\n", argument.c_str());
            return 2;
        } else if (!input_given) {
            input = argument;
            input_given = true;
        } else {
            std::fputs("vexbench-report: only one result file can be read (see --help)\n", stderr);
            return 2;
        }
    }

    // Only a regular file is read: a directory reads as empty, and a FIFO or
    // a device could keep the program waiting.
    struct stat info {};
    if (stat(input.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "vexbench-report: cannot read %s: %s\n", input.c_str(),
                     S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return 1;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vexbench-report: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    const ResultFile results = parse_result_file(contents.str());
    for (const auto& warning : results.warnings)
        std::fprintf(stderr, "vexbench-report: %s:%d: %s\n", input.c_str(), warning.line, warning.message.c_str());
    // A file given by mistake (the setup file, a program) holds no report:
    // the page of an earlier, good result file is not replaced by an empty one.
    if (results.runs.empty()) {
        std::fprintf(stderr, "vexbench-report: no TIMED Test report in %s; no page written\n", input.c_str());
        return 1;
    }

    const std::string page = render_report_page(results, input);
    if (output == "-") {
        std::fwrite(page.data(), 1, page.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vexbench-report: cannot write %s\n", output.c_str());
        return 1;
    }
    std::fprintf(stderr, "vexbench-report: %zu %s from %s written to %s\n", results.runs.size(),
                 results.runs.size() == 1 ? "run" : "runs", input.c_str(), output.c_str());
    return 0;
}
