// vexbench-check: after a multi-station run, did the server keep its
// promises? Checks the data base files and whether byte-range locks exclude.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/data_base_check.h"
#include "check/lock_probe.h"

namespace {

// Picks a check from the first argument and makes its result the exit status. The db path finishes
// the whole check before printing it, while the locks path either probes a directory or holds a
// lock there. Arguments are validated before either path starts, and a rejected command line ends
// through wrong().
const char* usage =
    "Usage: vexbench-check db [INDEX DATA]\n"
    "       vexbench-check locks [DIR]\n"
    "       vexbench-check locks --hold SECONDS [DIR]\n"
    "\n"
    "db      checks the data base files (default VEXBENCH.IDX and VEXBENCH.DAT)\n"
    "        against everything a built data base keeps under any number of\n"
    "        data base loads; prints a summary and every violation with its place.\n"
    "        Exit status 0 sound, 1 damaged, 2 a file cannot be read.\n"
    "locks   tells whether byte-range locks in DIR (default: here) exclude each\n"
    "        other between two opens of a file and between processes.\n"
    "        Exit status 0 locking works, 1 it does not, 2 no file can be made\n"
    "        in DIR to try it on.\n"
    "        With --hold, holds the header lock of DIR/VEXBENCH.IDX for SECONDS\n"
    "        so that the stations show their \" **  Lock Failed  **\" path.\n"
    "--help  shows this text.\n";

// Returns the status so that main can reject in one statement. An unreadable data base also gives
// 2, but reports on stdout.
int wrong(const char* message) {
    std::fprintf(stderr, "vexbench-check: %s (see --help)\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return wrong("say db or locks");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (command == "db") {
        // argc counts the program and the command, so a single name gives 3 and is refused, not
        // paired with a default.
        if (argc != 2 && argc != 4) return wrong("db takes no names or both the index and the data file");
        const char* index = argc == 4 ? argv[2] : "VEXBENCH.IDX";
        const char* data = argc == 4 ? argv[3] : "VEXBENCH.DAT";
        return print_data_base_check(check_data_base(index, data), index, data, stdout);
    }
    if (command == "locks") {
        int at = 2;
        // -1 means no --hold, because 0 seconds is accepted.
        int hold = -1;
        if (at < argc && std::strcmp(argv[at], "--hold") == 0) {
            if (at + 1 >= argc) return wrong("--hold needs a number of seconds");
            char* end = nullptr;
            const long seconds = std::strtol(argv[at + 1], &end, 10);
            // An empty argument needs its own test: strtol leaves end at its NUL, as after a valid
            // number. "5x" stops at x, and an overflow returns LONG_MAX or LONG_MIN, which the
            // range rejects.
            if (*argv[at + 1] == '\0' || *end != '\0' || seconds < 0 || seconds > 86400)
                return wrong("--hold needs a number of seconds from 0 to 86400");
            hold = static_cast<int>(seconds);
            at += 2;
        }
        // Counted after the option is skipped: "locks --hold 5 /tmp" has argc 5 and at 4, leaving
        // one.
        if (argc - at > 1) return wrong("locks takes one directory");
        const char* directory = at < argc ? argv[at] : ".";
        // The temporary string lives until the call returns, so its c_str() stays valid throughout
        // the hold.
        if (hold >= 0) return hold_header_lock((std::string(directory) + "/VEXBENCH.IDX").c_str(), hold, stdout);
        return probe_locks(directory, stdout);
    }
    return wrong("unknown command");
}
