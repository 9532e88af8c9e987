// The numbers a helper program's options take, read strictly: decimal
// digits from the first character on and nothing after them, so that "5s",
// " 5", "-1", "+5", "0x10" or "1e3" is refused rather than read as
// something the operator did not write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A whole number from low to high (low at least 0).
std::optional<long> whole_number_in(std::string_view text, long low, long high);

// Seconds from 0 to most, a fraction allowed: "10", "0.25", "2.".
std::optional<double> seconds_in(std::string_view text, long most);

// The value of an option that takes such a number: "" with the number in
// value, or the message that names the option and the range, one form for
// every option: "--levels needs a number from 2 to 7".
std::string read_whole_number(std::string_view option_name, std::string_view text, long low,
                              long high, long& value);
// "--seconds needs a number of seconds from 0 to 86400".
std::string read_seconds(std::string_view option_name, std::string_view text, long most,
                         double& value);
