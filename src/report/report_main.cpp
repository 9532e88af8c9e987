// vexbench-report: turns a TIMED Test result file into one HTML page with a
// table of all runs and a chart per test.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/system.h"
#include "report/report_page.h"
#include "report/result_reports.h"

namespace {

const char* usage_line = "Usage: vexbench-report [-o PAGE] [CSV-FILE]\n";

const char* usage =
    "Reads every TIMED Test report in a vexbench result file and writes one\n"
    "self-contained HTML page with a table of the runs and a chart per test.\n"
    "\n"
    "  CSV-FILE            the result file to read (default VEXBENCH.CSV); the\n"
    "                      text result file (VEXBENCH.TXT) is read as well\n"
    "  -o, --output=PAGE   the page to write (default VEXBENCH.HTML); - writes\n"
    "                      to standard output\n"
    "  -h, --help          show this text\n"
    "      --version       show the program's version\n"
    "  --                  ends the options: a CSV-FILE beginning with - follows\n"
    "\n"
    "A damaged or partly written report is skipped with a warning naming its\n"
    "line; the rest of the page is still written. Exit status: 0 when the page\n"
    "was written, 1 when the result file cannot be read, holds no report at\n"
    "all (no page is written then, so an earlier page stays) or the page cannot\n"
    "be written, 2 for a wrong command line.\n";

// A wrong command line: what was wrong, then how the command is used, both
// on standard error, so that a page piped from standard output stays clean.
int wrong(const std::string& message) {
    std::fprintf(stderr, "vexbench-report: %s (see --help)\n", message.c_str());
    std::fputs(usage_line, stderr);
    return 2;
}

// The option getopt_long refused, as it was written: "-x", "--frobnicate",
// "--help=yes".
std::string refused_option(char** argv, int at, int short_option) {
    const char* written = argv[at];
    if (std::strncmp(written, "--", 2) == 0) return written;
    return std::string("-") + static_cast<char>(short_option);
}

}  // namespace

int main(int argc, char** argv) {
    std::string input = "VEXBENCH.CSV";
    std::string output = "VEXBENCH.HTML";
    enum { version_option = 1 };
    const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {"output", required_argument, nullptr, 'o'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt's own messages name argv[0], the whole path the program was
    // started by; these name the program. The leading ':' tells a missing
    // argument apart from an unknown option.
    opterr = 0;
    for (;;) {
        const int before = optind;
        const int choice = getopt_long(argc, argv, ":ho:", options, nullptr);
        if (choice == -1) break;
        // A short option in a group ("-ho") leaves optind where it was.
        const int at = optind > before ? optind - 1 : before;
        switch (choice) {
            case 'h':
                std::fputs(usage_line, stdout);
                std::fputs(usage, stdout);
                return 0;
            case version_option:
                std::printf("vexbench-report %s\n", program_version());
                return std::fflush(stdout) == 0 ? 0 : 1;
            case 'o':
                output = optarg;
                break;
            case ':':
                return wrong(refused_option(argv, at, optopt) + " needs the name of the page");
            default: {
                const std::string written = refused_option(argv, at, optopt);
                // optopt names the option when a long one was given a value
                // it does not take; it is 0 for a name that is no option.
                if (optopt != 0 && written.rfind("--", 0) == 0)
                    return wrong(written.substr(0, written.find('=')) + " takes no value");
                return wrong("unknown option " + written);
            }
        }
    }
    if (argc - optind > 1) return wrong("only one result file can be read");
    if (optind < argc) input = argv[optind];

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
        std::fprintf(stderr, "vexbench-report: cannot read %s: %s\n", input.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    const ResultFile results = parse_result_file(contents.str());
    for (const auto& warning : results.warnings)
        std::fprintf(stderr, "vexbench-report: %s:%d: %s\n", input.c_str(), warning.line,
                     warning.message.c_str());
    // A file given by mistake (the setup file, a program) holds no report:
    // the page of an earlier, good result file is not replaced by an empty one.
    if (results.runs.empty()) {
        std::fprintf(stderr, "vexbench-report: no TIMED Test report in %s; no page written\n",
                     input.c_str());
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
