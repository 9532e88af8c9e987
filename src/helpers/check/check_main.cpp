// vexbench-check: after a multi-station run, did the server keep its
// promises? Checks the data base files, whether byte-range locks exclude
// each other (within one station, or between stations), and whether a change
// committed on one station is seen at once on the others.
#include <cstdio>
#include <string>
#include <vector>

#include "helpers/check/coherence_check.h"
#include "helpers/check/data_base_check.h"
#include "helpers/check/lock_probe.h"
#include "helpers/check/station_checks.h"
#include "helpers/command_line/numbers.h"
#include "helpers/command_line/option_reader.h"
#include "helpers/command_line/printable_text.h"
#include "helpers/command_line/usage.h"
#include "platform/mounts.h"
#include "platform/system.h"

namespace {

const char* const synopsis =
    "Usage: vexbench-check db [INDEX DATA]\n"
    "       vexbench-check locks [DIR]\n"
    "       vexbench-check locks --hold SECONDS [DIR]\n"
    "       vexbench-check locks --stations N [--timeout SECONDS] [DIR]\n"
    "       vexbench-check coherence --stations N [--timeout SECONDS] [DIR]\n"
    "       vexbench-check --help | --version\n";

// The ranges and defaults quoted here are typed out by hand: 2 to 32 stations, 0 to 86400 and 1 to
// 86400 seconds, 60 as default. They repeat most_stations, default_timeout and the limits in
// parse_options(), so a change to one of those needs the same change in this text.
const char* const details =
    "\n"
    "db         checks the data base files (default VEXBENCH.IDX and VEXBENCH.DAT)\n"
    "           against everything a built data base keeps under any number of\n"
    "           data base loads; prints a summary and every violation with its\n"
    "           place, or that the build did not finish.\n"
    "           Exit status 0 sound, 1 damaged or unfinished, 2 a file cannot be\n"
    "           read or is no regular file.\n"
    "locks      tells whether byte-range locks in DIR (default: here) exclude each\n"
    "           other between two opens of a file and between processes of this\n"
    "           station. That proves exclusion within this station only.\n"
    "           Exit status 0 locking works, 1 it does not (or DIR lies on a client\n"
    "           known to keep locks to itself), 2 no file can be made in DIR.\n"
    "  --stations N\n"
    "           started at about the same time on all N stations (2 to 32, this one\n"
    "           included) that share DIR: each holds a range and tries the ranges\n"
    "           the others hold. Exit status 0 every lock excluded every other\n"
    "           station, 1 one was granted, 2 the stations did not meet in time or\n"
    "           DIR is unusable.\n"
    "  --hold SECONDS\n"
    "           holds the header lock of DIR/VEXBENCH.IDX for SECONDS (0 to 86400)\n"
    "           so that the stations show their \" **  Lock Failed  **\" path.\n"
    "           Exit status 0 held, 1 refused, 2 the file cannot be opened.\n"
    "coherence  with --stations N, on all N stations at once: the first station\n"
    "           commits changes to files, the others read them as the loads do\n"
    "           (opened afresh, held open, a committed byte, appended lines, a new\n"
    "           name in a listing) and must see each change at once; every station\n"
    "           times the loads' reads of its own files against a round trip to\n"
    "           the server. Exit status 0 all changes seen and every read the\n"
    "           server's, 1 a change seen late or a read answered on the station\n"
    "           (the loads concerned are named), 2 the stations did not meet in\n"
    "           time or DIR is unusable.\n"
    "  --timeout SECONDS\n"
    "           how long the stations wait for each other (1 to 86400, default 60).\n"
    "--help     shows this text; --version shows the version.\n";

// Seconds, put in by run_locks() and run_coherence() when options.timeout is still -1.
constexpr int default_timeout = 60;
constexpr int most_stations = 32;

const ProgramUsage usage{"vexbench-check", synopsis, details};

// Returns an exit status, so that main() and the run_ functions can end with it in one statement.
int usage_error(const std::string& problem) {
    return wrong_command_line(usage, problem);
}

// What the option reader hands back for each option. The options without a short letter start at
// 1000, above any character code, so that none can be mistaken for a letter; option_help is the
// letter itself, so -h and --help arrive as the same code.
enum OptionCode {
    option_help = 'h',
    option_version = 1000,
    option_hold,
    option_stations,
    option_timeout
};

// Shared by both passes over the command line, the one before the command and the one after it.
// The all-zero entry ends the table for getopt_long, and a loop over the table has to step over
// its null name.
const option command_options[] = {
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {"hold", required_argument, nullptr, option_hold},
    {"stations", required_argument, nullptr, option_stations},
    {"timeout", required_argument, nullptr, option_timeout},
    {nullptr, 0, nullptr, 0},
};

// The numbers start at -1 for "not given", below every range that parse_options() accepts. Zero
// could not serve for that, since --hold 0 is a valid request; hence the tests for >= 0 further
// down.
struct Options {
    bool help = false, version = false;
    long hold = -1, stations = -1, timeout = -1;
    std::vector<std::string> given;  // the options with a value, for those that do not belong
    int first_operand = 0;           // index in argv
};

// Parses argv[start..] as the options of one command; the operands follow
// at first_operand (getopt puts them behind the options). "" or the problem.
std::string parse_options(int argc, char** argv, int start, Options& options) {
    // getopt_long works on argv from index 1: the command stands in for the
    // program name.
    OptionReader reader(argc - start + 1, argv + start - 1, "h", command_options);
    for (;;) {
        const int code = reader.next();
        if (code == OptionReader::end) break;
        std::string problem;
        switch (code) {
            case option_help:
                options.help = true;
                break;
            case option_version:
                options.version = true;
                break;
            // An option given twice keeps its last value, while given lists it twice.
            case option_hold:
                problem = read_whole_number("--hold", reader.value(), 0, 86400, options.hold);
                options.given.push_back("--hold");
                break;
            case option_stations:
                problem = read_whole_number("--stations", reader.value(), 2, most_stations,
                                            options.stations);
                // The general range message would leave someone who typed 1 wondering, so the way
                // to check a single station is added to it.
                if (!problem.empty())
                    problem += " (this one included; for one station leave --stations out)";
                options.given.push_back("--stations");
                break;
            case option_timeout:
                problem = read_whole_number("--timeout", reader.value(), 1, 86400, options.timeout);
                options.given.push_back("--timeout");
                break;
            default:
                return reader.problem();
        }
        if (!problem.empty()) return problem;
    }
    // Turns the reader's index, counted from the command, into one for the whole argv. For
    // "vexbench-check locks --stations 3 DIR", start is 2 and the reader sees 4 words with DIR at
    // 3; 2 - 1 + 3 gives 4, where DIR stands in argv.
    options.first_operand = start - 1 + reader.operands_at();
    return "";
}

// On a client known to keep locks in the local kernel no probe can prove
// anything: one station's locks exclude each other, the others are granted
// the same ranges. Said at once, before anything is tried.
bool known_lock_keeper(const char* directory) {
    MountFacts facts;
    char warning[lock_warning_limit + 1];
    // When the facts about the mount cannot be had, the answer is false as well: nothing is known
    // against the directory, and run_locks() goes on to try the locks.
    if (!mount_facts_of(directory, facts) || !lock_warning_text(facts, warning, sizeof warning))
        return false;
    std::printf("%s\n  (%s)\n", warning, facts.locks_stay_local);
    std::printf(
        "Verdict: byte-range locks in %s do NOT exclude each other between stations;\n"
        "the data base load would corrupt its shared files here.\n",
        directory);
    return true;
}

int run_db(int operands, char** operand) {
    // One name alone is refused, as the other file would then be taken from the default and the
    // two might not belong together.
    if (operands != 0 && operands != 2)
        return usage_error("db takes no names or both the index and the data file");
    const char* index = operands == 2 ? operand[0] : "VEXBENCH.IDX";
    const char* data = operands == 2 ? operand[1] : "VEXBENCH.DAT";
    const DataBaseCheck check = check_data_base(index, data);
    // A file that cannot be read is the operator's to fix: said on standard error.
    return print_data_base_check(check, index, data, check.unreadable ? stderr : stdout);
}

// Contradictory options are turned down first, before any file is touched; then --hold, the check
// between stations and the probe within this station are tried in that order.
int run_locks(const Options& options, int operands, char** operand) {
    if (operands > 1) return usage_error("locks takes one directory");
    if (options.hold >= 0 && options.stations >= 0)
        return usage_error(does_not_go_with("--hold", "--stations"));
    if (options.timeout >= 0 && options.stations < 0)
        return usage_error("--timeout goes with --stations");
    const char* directory = operands == 1 ? operand[0] : ".";
    // Comes before known_lock_keeper(), so a lock can be held even where locks are known to stay
    // local. The joined path is a temporary that lives until the call returns. The cast loses
    // nothing, as parse_options() allows at most 86400.
    if (options.hold >= 0)
        return hold_header_lock((std::string(directory) + "/VEXBENCH.IDX").c_str(),
                                static_cast<int>(options.hold), stdout);
    // Has to precede the probe: on such a client the locks within one station do exclude each
    // other, and the probe alone would report success.
    if (known_lock_keeper(directory)) return 1;
    if (options.stations >= 0)
        return check_locks_between_stations(
            directory, static_cast<int>(options.stations),
            options.timeout >= 0 ? static_cast<int>(options.timeout) : default_timeout, stdout,
            stderr);
    return probe_locks(directory, stdout);
}

// Unlike locks, this command has no form for one station, so --stations is required; that also
// makes a separate test for a lone --timeout needless.
int run_coherence(const Options& options, int operands, char** operand) {
    if (options.hold >= 0) return usage_error(does_not_go_with("--hold", "coherence"));
    if (options.stations < 0) return usage_error("coherence needs --stations N");
    if (operands > 1) return usage_error("coherence takes one directory");
    const char* directory = operands == 1 ? operand[0] : ".";
    return check_coherence_between_stations(
        directory, static_cast<int>(options.stations),
        options.timeout >= 0 ? static_cast<int>(options.timeout) : default_timeout, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    refuse_writes_past_the_size_limit();
    // Options before the command: --help and --version only. in_order stops
    // at the command, whose own options follow it.
    Options global;
    OptionReader reader(argc, argv, "h", command_options, true);
    for (;;) {
        const int code = reader.next();
        if (code == OptionReader::end) break;
        if (code == option_help) {
            global.help = true;
        } else if (code == option_version) {
            global.version = true;
        } else if (code == OptionReader::refused) {
            return usage_error(reader.problem());
        } else {
            std::string name = "an option";
            // A valid option in the wrong place: its name is looked up by its code, so that
            // "vexbench-check --hold 5 locks" is answered with "--hold goes after a command".
            for (const option& known : command_options)
                if (known.name != nullptr && known.val == code)
                    name = std::string("--") + known.name;
            return usage_error(name + " goes after a command");
        }
    }
    // Acted on after the loop, so a wrong option behind --help is still reported, and --help wins
    // over --version. Neither needs a command.
    if (global.help) return show_help(usage);
    if (global.version) return show_version(usage, program_version());
    const int command_at = reader.operands_at();
    if (command_at >= argc) return usage_error("say db, locks or coherence");
    const std::string command = argv[command_at];
    // Tested before the remaining options are parsed, so that a mistyped command is what gets
    // reported. The last line of main() relies on it: what is neither db nor locks there must be
    // coherence.
    if (command != "db" && command != "locks" && command != "coherence")
        return usage_error("unknown command " + printable(command));
    Options options;
    const std::string problem = parse_options(argc, argv, command_at + 1, options);
    if (!problem.empty()) return usage_error(problem);
    if (options.help) return show_help(usage);
    if (options.version) return show_version(usage, program_version());
    // May be 0; operand then points at the null that ends argv, so the run_ functions look at the
    // count before they use a name.
    const int operands = argc - options.first_operand;
    char** operand = argv + options.first_operand;
    if (command == "db") {
        // No option with a value belongs to db, hence the empty list. The other two commands test
        // their numbers themselves, because what they accept depends on the combination.
        const std::string foreign = foreign_option(options.given, {});
        if (!foreign.empty()) return usage_error(does_not_go_with(foreign, "db"));
        return run_db(operands, operand);
    }
    if (command == "locks") return run_locks(options, operands, operand);
    return run_coherence(options, operands, operand);
}
