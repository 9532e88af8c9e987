// vexbench-run: the program's loads, its data base build and its TIMED Test
// without a screen, for scripts and for runs of many stations started from
// one place (vexbench-run fleet, under mpirun).
#include <cstdio>
#include <cstring>
#include <string>

#include "helpers/command_line/numbers.h"
#include "helpers/command_line/option_reader.h"
#include "helpers/command_line/printable_text.h"
#include "helpers/command_line/usage.h"
#include "helpers/run/fleet.h"
#include "helpers/run/fleet_plan.h"
#include "helpers/run/outcome_print.h"
#include "helpers/run/run_actions.h"
#include "helpers/run/run_setup.h"
#include "helpers/run/run_signals.h"
#include "platform/cache_mode.h"
#include "platform/latin1_text.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "setup/setup_limits.h"
#include "setup/setup_table.h"
#include "setup/setup_values.h"
#include "shell/actions.h"

#ifndef VEXBENCH_FLEET_HINT
// What a build without Open MPI tells a user who asks for a fleet; a
// packaged build names the package that carries the fleet instead.
#define VEXBENCH_FLEET_HINT "install openmpi-bin and libopenmpi-dev and build it again"
#endif

namespace {

const char* const synopsis =
    "Usage: vexbench-run [OPTION]... load 1|2|3 [--seconds S]\n"
    "       vexbench-run [OPTION]... build [--levels N]\n"
    "       vexbench-run [OPTION]... timed --load-type TEXT\n"
    "       mpirun -np N [-H HOSTS | --hostfile FILE] vexbench-run [OPTION]... fleet\n"
    "              --loads L[,L]... [--warmup S] [--load-type TEXT] [--scale] [--build]\n"
    "              [--force]\n"
    "       vexbench-run --help | --version\n";

// The numbers in this text, such as the depth of 2 to 7 and the warmup of 10 seconds, are typed
// out and not taken from constants, so a change of a limit or a default has to be made here as
// well.
const char* const details =
    "\n"
    "Runs the program's actions without a screen, on the same files as the\n"
    "program: the setup file, the work files, the data base and the result files.\n"
    "\n"
    "load 1|2|3   runs load 1 (network speed), 2 (hard disk access) or 3 (data\n"
    "             base) until SIGINT or SIGTERM, or for --seconds S; deletes its\n"
    "             work file and prints the count, the rate and the step latency.\n"
    "build        builds the data base files, --levels N deep (2 to 7; default\n"
    "             setup item 5).\n"
    "timed        runs the TIMED Test with --load-type TEXT as the type of load\n"
    "             and prints the text report it appended.\n"
    "fleet        under mpirun: rank 0 is the test station, the other ranks are\n"
    "             load stations that take the loads of --loads in turn. All loads\n"
    "             start together; after --warmup S seconds (default 10) rank 0 runs\n"
    "             the TIMED Test (load type: the plan, or --load-type TEXT), then\n"
    "             every load stops and rank 0 gathers every station's record.\n"
    "             --scale runs the TIMED Test with 0, 1, 2, 4 ... and all load\n"
    "             stations running; --build builds the data base first (it is\n"
    "             built anyway when load 3 is planned and it is missing). Before\n"
    "             anything runs, every station tries the byte-range locks of all\n"
    "             the others in its directory; where they do not exclude, a run\n"
    "             with load 3 or --build is refused unless --force is given.\n"
    "\n"
    "--dir DIR        works in DIR (default: the current directory).\n"
    "--setup FILE     reads the setup from FILE (default: VEXBENCH.ARG in DIR).\n"
    "--set ITEM=VALUE sets setup item ITEM (0-9, A, B) for this run; repeatable.\n"
    "--cache MODE     how the loads and the TIMED Test meet the client's cache:\n"
    "                 keep (default) as the system keeps it; drop: the work file\n"
    "                 committed and its cached pages dropped before each TIMED\n"
    "                 read test and each load run; direct: O_DIRECT transfers\n"
    "                 (refused where the file system or the sizes do not allow it).\n"
    "--quiet, -q      no progress on standard error.\n"
    "--help, -h       shows this text; --version shows the version.\n"
    "\n"
    "Exit status 0 the action completed, 1 it failed (the program's message on\n"
    "standard error), 2 a wrong command line.\n";

const ProgramUsage usage{"vexbench-run", synopsis, details};

// Under mpirun the usage text comes from rank 0 alone; the other ranks name
// themselves.
int usage_error(const std::string& problem) {
    // The value returned here becomes the exit status of main, which the usage text gives as 2 for
    // a wrong command line.
    return wrong_command_line(usage, problem);
}

// The codes handed back for the long options. Help and quiet use the letters of their short forms,
// so one case serves both -h and --help. The others count up from 1000, above any character code,
// so that none can be mistaken for a short option.
enum OptionCode {
    option_help = 'h',
    option_quiet = 'q',
    option_version = 1000,
    option_dir,
    option_setup,
    option_set,
    option_seconds,
    option_levels,
    option_load_type,
    option_loads,
    option_warmup,
    option_scale,
    option_build,
    option_force,
    option_cache
};

// Ties each long name to its code; the entry of nulls ends the table. An option added here also
// needs a case in parse_options, since a code without one is reported as a problem.
const option command_options[] = {
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {"quiet", no_argument, nullptr, option_quiet},
    {"dir", required_argument, nullptr, option_dir},
    {"setup", required_argument, nullptr, option_setup},
    {"set", required_argument, nullptr, option_set},
    {"seconds", required_argument, nullptr, option_seconds},
    {"levels", required_argument, nullptr, option_levels},
    {"load-type", required_argument, nullptr, option_load_type},
    {"loads", required_argument, nullptr, option_loads},
    {"warmup", required_argument, nullptr, option_warmup},
    {"scale", no_argument, nullptr, option_scale},
    {"build", no_argument, nullptr, option_build},
    {"force", no_argument, nullptr, option_force},
    {"cache", required_argument, nullptr, option_cache},
    {nullptr, 0, nullptr, 0},
};

// The command line as it was read, before it is held against the action. The value -1 in seconds
// and warmup and 0 in levels mean that the option was not given.
struct Options {
    bool help = false, version = false, quiet = false;
    SetupChoice setup;
    double seconds = -1.0;
    long levels = 0;
    // Kept apart from the text, so that an empty --load-type still counts as given.
    bool load_type_given = false;
    std::string load_type;
    std::string loads;
    double warmup = -1.0;
    bool scale = false, build = false, force = false;
    CacheMode cache = CacheMode::keep;
    // Which action options were given, for the message when one does not
    // belong to the action.
    std::vector<std::string> given;
    int first_operand = 0;  // index in argv; getopt puts the operands last
};

// The upper limit of both --seconds and --warmup.
constexpr long most_seconds = 86400;  // a day

// Fills the options and returns the first problem as text, or an empty string. Some cases return
// their problem at once, the others leave it in a variable that is tested after the switch.
// Whether an option suits the action is not decided here: main does that from the given list, once
// it knows the operand.
std::string parse_options(int argc, char** argv, Options& options) {
    OptionReader reader(argc, argv, "hq", command_options);
    for (;;) {
        const int code = reader.next();
        if (code == OptionReader::end) break;
        // Used only in the cases whose table entry has required_argument.
        const char* const value = reader.value();
        std::string problem;
        switch (code) {
            case option_help:
                options.help = true;
                break;
            case option_version:
                options.version = true;
                break;
            case option_quiet:
                options.quiet = true;
                break;
            case option_dir:
                options.setup.directory = value;
                if (options.setup.directory.empty()) return "--dir needs a directory";
                break;
            case option_cache:
                if (!cache_mode_of_word(value, options.cache))
                    return "--cache takes keep, drop or direct";
                break;
            case option_setup:
                options.setup.setup_file = value;
                if (options.setup.setup_file.empty()) return "--setup needs a file";
                break;
            case option_set: {
                char key = 0;
                std::string item_value;
                problem = parse_setup_item(value, key, item_value);
                // Repeated --set options are collected in the order of the command line; none
                // replaces an earlier one here.
                if (problem.empty()) options.setup.items.emplace_back(key, item_value);
                break;
            }
            case option_seconds:
                problem = read_seconds("--seconds", value, most_seconds, options.seconds);
                // Only options that belong to particular actions are noted in the given list. The
                // general ones, such as --dir, --set, --cache and --quiet, are left out, so main
                // does not refuse them for any action.
                options.given.push_back("--seconds");
                break;
            case option_levels:
                problem = read_whole_number("--levels", value, shallowest_data_base,
                                            deepest_data_base, options.levels);
                options.given.push_back("--levels");
                break;
            case option_load_type:
                // Converted to Latin-1 first, so that the length check below counts characters and
                // not UTF-8 bytes: an accented letter of two bytes in the argument counts as one.
                if (!latin1_text(value, options.load_type))
                    return "--load-type holds a character that the program cannot hold";
                if (holds_control_character(options.load_type))
                    return "--load-type holds a control character";
                if (options.load_type.size() > static_cast<size_t>(setup_value_room - 1))
                    return "--load-type holds at most " + std::to_string(setup_value_room - 1) +
                           " characters";
                options.load_type_given = true;
                options.given.push_back("--load-type");
                break;
            case option_loads:
                options.loads = value;
                options.given.push_back("--loads");
                break;
            case option_warmup:
                problem = read_seconds("--warmup", value, most_seconds, options.warmup);
                options.given.push_back("--warmup");
                break;
            case option_scale:
                options.scale = true;
                options.given.push_back("--scale");
                break;
            case option_build:
                options.build = true;
                options.given.push_back("--build");
                break;
            case option_force:
                options.force = true;
                options.given.push_back("--force");
                break;
            default:
                // The reader words the problem for every code that has no case above.
                return reader.problem();
        }
        if (!problem.empty()) return problem;
    }
    // Asked for only after the loop, because getopt moves the operands behind the options while it
    // reads them.
    options.first_operand = reader.operands_at();
    return "";
}

// Ends a load at a stop signal or when its time is up. The deadline stays at -1, which means none,
// until the console reports the load's first key poll, so the time a load takes to prepare its
// files is not counted against --seconds.
class StandaloneWatcher final : public RunWatcher {
  public:
    explicit StandaloneWatcher(double seconds) : seconds_(seconds) {}
    bool stop_now(int64_t now_ns) override {
        return stop_signal() != 0 || (deadline_ns_ >= 0 && now_ns >= deadline_ns_);
    }
    void run_started(int64_t now_ns) override {
        // With --seconds 90 the deadline is the time of the first poll plus 90,000,000,000 ns. The
        // longest time allowed, a day, is 86,400,000,000,000 ns and fits an int64_t with ample
        // room. A negative value leaves the load without a limit.
        if (seconds_ >= 0.0) deadline_ns_ = now_ns + static_cast<int64_t>(seconds_ * 1e9);
    }
    // Said at once, on a line of its own, whatever the progress shows.
    void warning(const char* text) override {
        // The line feed in front leaves a live progress line, which is drawn without a line end.
        std::fprintf(stderr, "\nvexbench-run: %s\n", utf8_of_latin1(text).c_str());
        std::fflush(stderr);
    }

  private:
    double seconds_;
    int64_t deadline_ns_ = -1;
};

// The warnings that stood during the action, behind its summary: "; " and
// each one (UTF-8).
std::string warnings_text(const ActionOutcome& outcome) {
    std::string text;
    for (const std::string& warning : outcome.warnings)
        text += "; " + utf8_of_latin1(warning.c_str());
    return text;
}

// Prints what the action came to; its exit status: 0 when it completed and
// every result reached its file, else 1.
int print_outcome(const ProgramAction& action, const ActionOutcome& outcome) {
    // Problems are printed before the outcome is judged, so a completed action can have them too.
    // It then still prints its figures below, but the exit status is 1.
    const bool problems = print_problems(outcome, "vexbench-run: ", stderr);
    if (!outcome.completed()) {
        // Said only when print_problems had nothing to say, so that a failure does not pass
        // without a line on standard error.
        if (!problems) std::fprintf(stderr, "vexbench-run: %s failed\n", action.command);
        return 1;
    }
    const std::string& record = last_record(outcome);
    switch (action.kind) {
        case ActionKind::load: {
            const std::string summary = load_run_summary(record);
            // An empty summary means there was no load record. Without figures the run counts as
            // failed, although the action itself completed.
            if (summary.empty()) {
                std::fprintf(stderr, "vexbench-run: the load made no precise record\n");
                return 1;
            }
            std::printf("%s (%s): %s%s\n", action.command, action.name, summary.c_str(),
                        warnings_text(outcome).c_str());
            // A rate of steps that all failed is no figure of the server.
            if (every_step_failed(record)) {
                // Flushed first, so that the summary stands before the error line when both
                // streams go to the same place.
                std::fflush(stdout);
                std::fprintf(stderr, "vexbench-run: every step of the load failed\n");
                return 1;
            }
            break;
        }
        case ActionKind::build: {
            const std::string summary = build_summary(record);
            // Unlike a load, a build without figures in its record still counts as done.
            std::printf("build: %s%s\n", summary.empty() ? "done" : summary.c_str(),
                        warnings_text(outcome).c_str());
            break;
        }
        case ActionKind::timed: {
            // The report as it was appended, without the blank lines that
            // keep it apart from the next one in the file.
            std::string report = outcome.report;
            while (!report.empty() && report.back() == '\n') report.pop_back();
            if (!report.empty()) std::printf("%s\n", utf8_of_latin1(report.c_str()).c_str());
            // Beside the report's whole seconds, what was measured.
            std::printf("\nPrecise figures of the TIMED Test:\n%s",
                        timed_figures_table(record, "  ").c_str());
            break;
        }
        case ActionKind::at_the_screen:
            break;
    }
    std::fflush(stdout);
    return problems ? 1 : 0;
}

// Sets up what surrounds one action, runs it and turns its outcome into the exit status. It starts
// from the current setup values, so main has to call prepare_setup first. A depth from --levels
// changes only the local copy of the setup.
int do_action(const ProgramAction& action, const Options& options) {
    const bool load = action.kind == ActionKind::load;
    // Only a load can be ended by the watcher, so the other actions get no time limit.
    StandaloneWatcher watcher(load ? options.seconds : -1.0);
    // Progress goes to standard error, which leaves standard output to the results when a script
    // reads them. The mode follows standard error too: redirecting standard output alone keeps the
    // live line.
    RunProgress progress(RunProgress::mode_for(stderr, options.quiet), stderr);
    SetupValues setup = setup_values();
    // --levels is the depth of this run: the setup's item 5 as it would be
    // after --set 5=N, without the text.
    if (action.kind == ActionKind::build && options.levels != 0)
        setup.data_base_depth = depth_in_range(static_cast<int32_t>(options.levels));
    // Switched on around a load alone, because a build or a TIMED Test cannot be ended by the
    // watcher. It is switched off again before the outcome is printed.
    if (load) set_interruptible(true);
    // The load type is the console's answer to the TIMED Test's question for a line. For a load or
    // a build it is empty, since main refuses --load-type with them.
    const ActionOutcome outcome = run_action(action, setup, watcher, progress, options.load_type);
    if (load) set_interruptible(false);
    return print_outcome(action, outcome);
}

}  // namespace

// Checks the whole command line before any action starts: first the options, then the operands of
// the action and the options that do not go with it. After that the ways part. A fleet is handed
// to run_fleet with the setup choice as given, while a load, a build or a TIMED Test has its setup
// prepared here and goes through do_action.
int main(int argc, char** argv) {
    refuse_writes_past_the_size_limit();
    Options options;
    const std::string problem = parse_options(argc, argv, options);
    if (!problem.empty()) return usage_error(problem);
    // A wrong option is reported even beside --help. Help in turn comes before the version and
    // before the operand checks, so --help works without an action.
    if (options.help) return show_help(usage);
    if (options.version) return show_version(usage, program_version());
    // Set before the actions part, so that a fleet and a single action both get the chosen mode.
    set_cache_mode(options.cache);
    const int operands = argc - options.first_operand;
    char** operand = argv + options.first_operand;
    if (operands == 0) return usage_error("say load, build, timed or fleet");
    const std::string action = operand[0];
    if (action == "load") {
        // The length is tested as well as the digit, so "12" and an empty operand are refused, and
        // the command put together below can only be "load 1", "load 2" or "load 3".
        if (operands != 2 || std::strlen(operand[1]) != 1 || operand[1][0] < '1' ||
            operand[1][0] > '3')
            return usage_error("load takes one load: 1, 2 or 3");
        // The braces list what this action accepts among the noted options. Anything else is an
        // error and is not silently ignored: "load 1 --levels 3" ends here.
        const std::string foreign = foreign_option(options.given, {"--seconds"});
        if (!foreign.empty()) return usage_error(does_not_go_with(foreign, "load"));
    } else if (action == "build") {
        if (operands != 1) return usage_error("build takes no operands");
        const std::string foreign = foreign_option(options.given, {"--levels"});
        if (!foreign.empty()) return usage_error(does_not_go_with(foreign, "build"));
    } else if (action == "timed") {
        if (operands != 1) return usage_error("timed takes no operands");
        const std::string foreign = foreign_option(options.given, {"--load-type"});
        if (!foreign.empty()) return usage_error(does_not_go_with(foreign, "timed"));
        // Without the option the console would answer the test's question for the type of load
        // with an empty line. The flag is tested and not the text, so an empty type can still be
        // given on purpose.
        if (!options.load_type_given) return usage_error("timed needs --load-type TEXT");
    } else if (action == "fleet") {
        if (operands != 1) return usage_error("fleet takes no operands");
        const std::string foreign = foreign_option(
            options.given, {"--loads", "--warmup", "--load-type", "--scale", "--build", "--force"});
        if (!foreign.empty()) return usage_error(does_not_go_with(foreign, "fleet"));
        if (options.loads.empty()) return usage_error("fleet needs --loads L[,L]...");
        std::vector<int> loads;
        // This list is only a trial and is thrown away. Parsing it here reports a wrong --loads as
        // a usage error in every build, also in one that cannot run a fleet.
        const std::string loads_problem = parse_loads(options.loads, loads);
        if (!loads_problem.empty()) return usage_error(loads_problem);
    } else {
        return usage_error("unknown action " + printable(action));
    }

    if (action == "fleet") {
#ifdef VEXBENCH_WITH_MPI
        FleetOptions fleet;
        // The result needs no look, because the same text went through the same parser above.
        parse_loads(options.loads, fleet.loads);
        // When --warmup was not given, the value is -1 and the default in FleetOptions stands;
        // --warmup 0 is passed on as zero.
        if (options.warmup >= 0.0) fleet.warmup_s = options.warmup;
        fleet.load_type_given = options.load_type_given;
        fleet.load_type = options.load_type;
        fleet.scale = options.scale;
        fleet.build = options.build;
        fleet.force = options.force;
        fleet.quiet = options.quiet;
        install_stop_signals(options.quiet);
        // The setup choice goes along unprepared, since this path returns before the call of
        // prepare_setup below.
        return run_fleet(argc, argv, fleet, options.setup);
#else
        std::fprintf(stderr,
                     "vexbench-run: this vexbench-run was built without Open MPI: fleet cannot "
                     "run (" VEXBENCH_FLEET_HINT ")\n");
        // The same status as for a wrong command line, as no action was started.
        return 2;
#endif
    }

    std::vector<std::string> notes;
    const std::string setup_problem = prepare_setup(options.setup, &notes);
    // The notes are printed before the problem is looked at, so they are also seen when the setup
    // cannot be used.
    for (const std::string& note : notes) std::fprintf(stderr, "vexbench-run: %s\n", note.c_str());
    if (!setup_problem.empty()) {
        std::fprintf(stderr, "vexbench-run: %s\n", setup_problem.c_str());
        return 1;
    }
    // The watcher learns of a signal through stop_signal, so this has to come before the action
    // starts.
    install_stop_signals(options.quiet);
    std::string command = action;
    // A load is looked up by its word and number together: "load" and "2" become "load 2". Build
    // and timed have no second operand and stay as they are.
    if (operands == 2) command += std::string(" ") + operand[1];
    // The lookup's result is dereferenced at once, so each command the checks above let through
    // has to be in the table of actions. A new action word needs an entry there as well as a
    // branch above.
    return do_action(*action_of_command(command.c_str()), options);
}
