/*
 * Carries out one replacement as begin, write and put in place, stopping at the first that fails
 * and turning errno into the reason.
 */
#include "helpers/report/replace_file.h"

#include <cerrno>
#include <cstring>

#include "platform/replacement.h"

bool replace_file(const std::string& name, const std::string& contents, std::string& problem) {
    Replacement output;
    if (output.begin(name) && output.write(contents.data(), contents.size()) &&
        output.put_in_place())
        return true;
    problem = std::string("cannot ") + output.failed_step() + ": " + std::strerror(errno);
    return false;
}
