// The options of a helper program's command line as getopt_long reads them
// (short and long forms, --opt=value and --opt value, "--" before an operand
// that begins with a dash), with what was wrong said in one way for every
// program: getopt's own messages are silenced, for they name the path the
// program was started by and speak otherwise.
#pragma once

#include <getopt.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class OptionReader {
  public:
    static constexpr int end = -1;      // no option left: the operands follow
    static constexpr int refused = -2;  // a wrong option: problem() says what

    // Reads args[1..count-1]; args[0] stands for the program (or for the
    // command whose options follow it). short_options as getopt takes them,
    // without a leading '+' or ':'. in_order stops at the first operand, as
    // before a command; otherwise operands and options may mix. getopt keeps
    // its place in globals: one reader at a time, each starting afresh.
    OptionReader(int count, char** args, const char* short_options, const option* long_options,
                 bool in_order = false);

    // The next option's code (its val), end, or refused.
    int next();
    const char* value() const { return optarg; }  // the value of the option just read
    const std::string& problem() const { return problem_; }
    // Where the operands begin in args once next() gave end; getopt has
    // moved them behind the options.
    int operands_at() const { return optind; }

  private:
    std::string refusal(int code, const char* written) const;
    std::string long_name(int val, int has_arg, std::string_view written) const;

    int count_;
    char** args_;
    std::string short_options_;
    const option* long_options_;
    std::string problem_;
};

// "--levels does not go with load": an option given with an action, a
// command or another option that it has nothing to do with.
std::string does_not_go_with(std::string_view option_name, std::string_view other);

// The first of the options given that is not one of those allowed, or "".
std::string foreign_option(const std::vector<std::string>& given,
                           std::initializer_list<std::string_view> allowed);
