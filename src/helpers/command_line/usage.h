// How a helper program answers for its command line: a wrong one on
// standard error in one form for every program, --help and --version on
// standard output. A script that runs the programs reads the same form from
// each, and a person learns one.
#pragma once

#include <string>

struct ProgramUsage {
    const char* name;      // begins every message: "vexbench-check"
    const char* synopsis;  // the "Usage: ..." lines, each ending in a newline
    const char* details;   // the rest of --help, after the synopsis
};

// "<program>: <problem>", the synopsis, then "Try '<program> --help' for
// more.". rank: the MPI rank the program runs as, or null outside mpirun;
// a rank other than 0 names itself on one line without the synopsis.
std::string wrong_command_line_text(const ProgramUsage& usage, const std::string& problem,
                                    const char* rank);

// Writes that text to standard error; the status a wrong command line
// exits with, 2.
int wrong_command_line(const ProgramUsage& usage, const std::string& problem);

// --help: the synopsis and the details on standard output. 0, or 1 (with a
// message on standard error) when standard output does not take them.
int show_help(const ProgramUsage& usage);

// --version: the line "<program> <version>", with the same statuses.
int show_version(const ProgramUsage& usage, const char* version);
