/*
 * Parses option values with std::from_chars, which ignores the locale, and turns a refusal into a
 * message naming the option and its range. The two parsers return an empty optional on failure;
 * the read_ functions wrap them and leave the caller's value untouched unless the parse succeeds.
 */
#include "helpers/command_line/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool begins_with_digit(std::string_view text) {
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

}  // namespace

std::optional<long> whole_number_in(std::string_view text, long low, long high) {
    // from_chars would take a leading minus itself; this test refuses it, and the empty text too.
    if (!begins_with_digit(text)) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a long is out of range too, not a wrapped one.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> seconds_in(std::string_view text, long most) {
    // Without this test from_chars would accept "inf" and "nan". It also refuses ".5", while "0.5"
    // passes.
    if (!begins_with_digit(text)) return std::nullopt;
    double value = 0.0;
    // fixed: no exponent and no hexadecimal form.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // With the fixed format "1e3" parses as 1 and stops at the 'e', so end falls short of the
    // text's end.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // No lower bound is needed: a text that begins with a digit cannot be negative.
    if (!std::isfinite(value) || value > static_cast<double>(most)) return std::nullopt;
    return value;
}

std::string read_whole_number(std::string_view option_name, std::string_view text, long low,
                              long high, long& value) {
    const std::optional<long> number = whole_number_in(text, low, high);
    if (!number)
        return std::string(option_name) + " needs a number from " + std::to_string(low) + " to " +
               std::to_string(high);
    value = *number;
    return "";
}

std::string read_seconds(std::string_view option_name, std::string_view text, long most,
                         double& value) {
    const std::optional<double> seconds = seconds_in(text, most);
    if (!seconds)
        return std::string(option_name) + " needs a number of seconds from 0 to " +
               std::to_string(most);
    value = *seconds;
    return "";
}
