// vexbench-report: turns the TIMED Test's result files and the precise
// result file into one HTML page with a table of all runs and charts, or
// into tidy CSV or JSON for other tools.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "helpers/command_line/option_reader.h"
#include "helpers/command_line/printable_text.h"
#include "helpers/command_line/usage.h"
#include "helpers/report/replace_file.h"
#include "helpers/report/report_page.h"
#include "helpers/report/result_reports.h"
#include "helpers/report/result_set.h"
#include "helpers/report/tidy_output.h"
#include "platform/path_parts.h"
#include "platform/system.h"

namespace {

const char* const synopsis = "Usage: vexbench-report [-f FORMAT] [-o OUTPUT] [FILE...]\n";

const char* const details =
    "Reads every TIMED Test report of the vexbench result files and every\n"
    "record of the precise result file, and writes one self-contained HTML page\n"
    "with a table of the runs and charts, or the figures as tidy CSV or JSON.\n"
    "\n"
    "  FILE                a result file to read: a CSV or text result file\n"
    "                      (VEXBENCH.CSV, VEXBENCH.TXT) or a precise result file\n"
    "                      (JSON Lines), told apart by what they hold; default\n"
    "                      VEXBENCH.CSV. Unless a precise result file is named,\n"
    "                      the one beside each file is read when it exists: the\n"
    "                      file's name with .JSONL for its extension\n"
    "  -f, --format=FORMAT html (the page, the default), csv (one row per run of\n"
    "                      the TIMED Test, test and record size) or json (the\n"
    "                      same rows)\n"
    "  -o, --output=OUTPUT the file to write (default VEXBENCH.HTML for the page,\n"
    "                      standard output for csv and json); - writes to\n"
    "                      standard output\n"
    "  -h, --help          show this text\n"
    "      --version       show the program's version\n"
    "  --                  ends the options: a FILE beginning with - follows\n"
    "\n"
    "A damaged or partly written report, and a line of the precise result file\n"
    "that is not a valid record, is skipped with a warning naming its line; the\n"
    "rest is still written. The output is written to a new file beside its name\n"
    "and renamed into place. Exit status: 0 when the output was written, 1 when\n"
    "a file cannot be read, the files hold no report and no record at all (no\n"
    "output is written then, so an earlier one stays), the output would replace\n"
    "a file being read, or the output cannot be written; 2 for a wrong command\n"
    "line.\n";

const ProgramUsage usage{"vexbench-report", synopsis, details};

// A wrong command line goes to standard error with the usage, so that a
// page piped from standard output stays clean.
int usage_error(const std::string& problem) {
    return wrong_command_line(usage, problem);
}

enum class Format { html, csv, json };

// The device and inode of a file that has been read. They serve twice: to skip a second reading of
// the same file, and to refuse an output that would land on an input.
struct Input {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

// Device and inode together identify a file, so two spellings of a path, or two links to one file,
// compare equal where their names would not.
bool same_file(const struct stat& info, const Input& input) {
    return info.st_dev == input.device && info.st_ino == input.inode;
}

// Reads errno as the failed read left it, so it must be called before anything else can change
// errno. EINVAL gets its own wording instead of the system's general text for it.
std::string read_failure(const std::string& name) {
    return "cannot read " + name + ": " +
           (errno == EINVAL ? std::string("not a regular file") : std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    refuse_writes_past_the_size_limit();
    std::vector<std::string> names;
    std::string output;
    // Kept apart from the output's text because the default depends on the format, and -f may come
    // after -o or be missing.
    bool output_named = false;
    Format format = Format::html;
    // A value no option letter has, so that --version, which has no short form, gets a case of its
    // own in the switch.
    enum { version_option = 1 };
    const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {"output", required_argument, nullptr, 'o'},
        {"format", required_argument, nullptr, 'f'},
        {nullptr, 0, nullptr, 0},
    };
    OptionReader reader(argc, argv, "ho:f:", options);
    for (;;) {
        const int choice = reader.next();
        if (choice == OptionReader::end) break;
        switch (choice) {
            case 'h':
                return show_help(usage);
            case version_option:
                return show_version(usage, program_version());
            case 'o':
                // A repeated option overwrites the earlier one, so the last -o counts; the same
                // holds for -f.
                output = reader.value();
                output_named = true;
                break;
            case 'f':
                if (std::strcmp(reader.value(), "html") == 0) {
                    format = Format::html;
                } else if (std::strcmp(reader.value(), "csv") == 0) {
                    format = Format::csv;
                } else if (std::strcmp(reader.value(), "json") == 0) {
                    format = Format::json;
                } else {
                    return usage_error("unknown format " + printable(reader.value()) +
                                       "; html, csv or json");
                }
                break;
            default:
                return usage_error(reader.problem());
        }
    }
    for (int i = reader.operands_at(); i < argc; ++i) names.push_back(argv[i]);
    if (names.empty()) names.push_back("VEXBENCH.CSV");
    // Chosen only now that all options are read. With -f json and no -o the output is "-",
    // standard output; with no options at all it is VEXBENCH.HTML.
    if (!output_named) output = format == Format::html ? "VEXBENCH.HTML" : "-";

    // Every file is read once, also when it is named twice (or as the text
    // and the CSV result file at once).
    std::vector<Input> inputs;
    std::vector<NamedResultFile> files;
    bool precise_named = false;
    // Returns false when the program must stop, true when it can go on, which includes a file
    // skipped as already read. The flag named tells a file from the command line, whose failure is
    // fatal, from one looked for beside it, whose failure costs a warning at most.
    auto read_one = [&](const std::string& name, bool named) {
        struct stat info {};
        // A failed stat of a named file is not reported here: the read below is tried all the
        // same, and its failure gives the message.
        if (stat(name.c_str(), &info) == 0) {
            for (const Input& input : inputs)
                if (same_file(info, input)) return true;
        } else if (!named && errno == ENOENT) {
            return true;  // no precise result file beside it: runs from before
        }
        NamedResultFile file{name, {}};
        if (!read_result_file(name, file.file)) {
            // The reports named are read all the same when the file beside
            // them is not.
            std::fprintf(stderr, "vexbench-report: %s%s\n", read_failure(name).c_str(),
                         named ? "" : "; its records are left out");
            return !named;
        }
        // Recorded after the read has succeeded, so the duplicate check above compares with files
        // whose contents are really held.
        inputs.push_back({name, info.st_dev, info.st_ino});
        // One named file with JSON lines is enough to turn off the search beside all the named
        // files.
        if (named && file.file.json_lines > 0) precise_named = true;
        files.push_back(std::move(file));
        return true;
    };
    for (const std::string& name : names)
        if (!read_one(name, true)) return 1;
    if (!precise_named) {
        // The count is taken before the loop because read_one appends to the same vector; without
        // it the loop would go on to look beside the files it has just added.
        const size_t named_files = files.size();
        for (size_t i = 0; i < named_files; ++i) {
            // VEXBENCH.CSV and VEXBENCH.TXT both lead to VEXBENCH.JSONL; read_one recognises the
            // second as the same file and does not count its records twice. The name is a string
            // of its own, so it stays valid when the vector grows.
            const std::string beside = with_extension(files[i].name, ".JSONL");
            if (!read_one(beside, false)) return 1;
        }
    }

    // The warnings are printed before the files are moved into combine_results, after which this
    // vector may no longer be used for them. Messages can quote what a file holds, so they pass
    // through printable.
    for (const NamedResultFile& file : files)
        for (const ReportWarning& warning : file.file.warnings)
            std::fprintf(stderr, "vexbench-report: %s:%d: %s\n", file.name.c_str(), warning.line,
                         printable(warning.message).c_str());
    const ResultSet results = combine_results(std::move(files));
    std::string sources;
    for (const std::string& source : results.sources)
        sources += (sources.empty() ? "" : ", ") + source;
    // A file given by mistake (the setup file, a program) holds no report:
    // an earlier, good output is not replaced by an empty one.
    if (results.holds_nothing()) {
        std::fprintf(stderr,
                     "vexbench-report: no TIMED Test report and no precise record in %s; "
                     "nothing written\n",
                     sources.c_str());
        return 1;
    }

    // Compared by identity and not by name, so an output that is a link to an input is refused
    // too. An output that does not exist yet fails the stat and cannot be an input.
    if (output != "-") {
        struct stat info {};
        if (stat(output.c_str(), &info) == 0)
            for (const Input& input : inputs)
                if (same_file(info, input)) {
                    std::fprintf(stderr,
                                 "vexbench-report: %s is a file being read; it is not replaced\n",
                                 output.c_str());
                    return 1;
                }
    }
    // The whole output is built in memory before the old file is touched.
    const std::string text = format == Format::html  ? render_report_page(results)
                             : format == Format::csv ? tidy_csv(results)
                                                     : tidy_json(results);
    if (output == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The stream's error flag stays set after a failed fwrite, so testing it after the flush
        // covers both calls; the count fwrite returns is not needed.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    std::string problem;
    if (!replace_file(output, text, problem)) {
        std::fprintf(stderr, "vexbench-report: cannot write %s: %s\n", output.c_str(),
                     problem.c_str());
        return 1;
    }
    // Goes to standard error like the other messages. The number is that of the TIMED Test's runs,
    // so a file with load records alone is reported as 0 runs.
    std::fprintf(stderr, "vexbench-report: %zu %s from %s written to %s\n", results.runs.size(),
                 results.runs.size() == 1 ? "run" : "runs", sources.c_str(), output.c_str());
    return 0;
}
