#include "helpers/command_line/option_reader.h"

#include <cstdio>

#include "helpers/command_line/printable_text.h"

OptionReader::OptionReader(int count, char** args, const char* short_options,
                           const option* long_options, bool in_order)
    : count_(count),
      args_(args),
      // ':' tells a missing value apart from an unknown option.
      short_options_(std::string(in_order ? "+:" : ":") + short_options),
      long_options_(long_options) {
    optind = 0;  // a full restart of GNU getopt, which also permutes again
    opterr = 0;
}

int OptionReader::next() {
    // optind 0 asks getopt to start afresh at 1.
    const int before = optind == 0 ? 1 : optind;
    const int code = getopt_long(count_, args_, short_options_.c_str(), long_options_, nullptr);
    if (code == -1) return end;
    if (code != ':' && code != '?') return code;
    // A long option, and the last of a group of short ones, moves optind on
    // past its word; one in the middle of a group ("-xh") leaves it there.
    const int at = optind > before ? optind - 1 : before;
    problem_ = refusal(code, at < count_ ? args_[at] : "");
    return refused;
}

namespace {

bool is_long(std::string_view written) {
    return written.substr(0, 2) == "--";
}

// getopt reads a group of short options byte by byte: a byte that is no
// printable ASCII is shown by its value: "-\xC3" for the first byte of "-é".
std::string short_option(int c) {
    if (c > ' ' && c < 0x7f) return std::string("-") + static_cast<char>(c);
    char text[8];
    std::snprintf(text, sizeof text, "-\\x%02X", static_cast<unsigned>(c) & 0xFFu);
    return text;
}

// "--frob=3" is the option --frob.
std::string_view name_part(std::string_view written) {
    return written.substr(0, written.find('='));
}

}  // namespace

// The option's own name, not the abbreviation that was written: "--out"
// is --output.
std::string OptionReader::long_name(int val, int has_arg, std::string_view written) const {
    for (const option* known = long_options_; known->name != nullptr; ++known)
        if (known->val == val && known->flag == nullptr && known->has_arg == has_arg)
            return std::string("--") + known->name;
    return printable(std::string(name_part(written)));
}

std::string OptionReader::refusal(int code, const char* written) const {
    // optopt holds the short option, or the val of the long one that was
    // found; 0 for a long name that is no option or more than one.
    if (code == ':') {
        if (is_long(written))
            return long_name(optopt, required_argument, written) + " needs a value";
        return short_option(optopt) + " needs a value";
    }
    if (!is_long(written)) return "unknown option " + short_option(optopt);
    if (optopt != 0) return long_name(optopt, no_argument, written) + " takes no value";
    const std::string_view name = name_part(written).substr(2);
    std::string candidates;
    int found = 0;
    for (const option* known = long_options_; known->name != nullptr; ++known)
        if (std::string_view(known->name).substr(0, name.size()) == name) {
            candidates += std::string(found == 0 ? "" : ", ") + "--" + known->name;
            ++found;
        }
    const std::string shown = printable(std::string(name_part(written)));
    if (found > 1 && !name.empty()) return "ambiguous option " + shown + " (" + candidates + ")";
    return "unknown option " + shown;
}

std::string does_not_go_with(std::string_view option_name, std::string_view other) {
    return std::string(option_name) + " does not go with " + std::string(other);
}

std::string foreign_option(const std::vector<std::string>& given,
                           std::initializer_list<std::string_view> allowed) {
    for (const std::string& name : given) {
        bool belongs = false;
        for (const std::string_view known : allowed) belongs = belongs || name == known;
        if (!belongs) return name;
    }
    return "";
}
