#include "helpers/command_line/usage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string wrong_command_line_text(const ProgramUsage& usage, const std::string& problem,
                                    const char* rank) {
    const std::string name = usage.name;
    if (rank != nullptr && std::strcmp(rank, "0") != 0)
        return name + ": rank " + rank + ": " + problem + "\n";
    return name + ": " + problem + "\n" + usage.synopsis + "Try '" + name + " --help' for more.\n";
}

int wrong_command_line(const ProgramUsage& usage, const std::string& problem) {
    // Under mpirun every rank reads its own copy of the same command line:
    // one usage text is enough, from rank 0; the other ranks only say that
    // they stopped, and why.
    const std::string text =
        wrong_command_line_text(usage, problem, std::getenv("OMPI_COMM_WORLD_RANK"));
    std::fputs(text.c_str(), stderr);
    return 2;
}

namespace {

// A help text cut short by a full disk or a closed pipe must not pass for
// the whole text in a script.
int written_out(const ProgramUsage& usage) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", usage.name,
                 std::strerror(errno));
    return 1;
}

}  // namespace

int show_help(const ProgramUsage& usage) {
    std::fputs(usage.synopsis, stdout);
    std::fputs(usage.details, stdout);
    return written_out(usage);
}

int show_version(const ProgramUsage& usage, const char* version) {
    std::printf("%s %s\n", usage.name, version);
    return written_out(usage);
}
