/*
 * Explains in words why a setup value means something other than what was typed. reading_notes
 * picks a helper by item and hands it one shared list, to which the helper appends finished
 * sentences. For sizes, the setup's own rules run on a local copy and give the value that counts,
 * while size_reading works through the same text in 64-bit arithmetic to find the reason. The two
 * paths must agree: a change to how a rule or parse_size reads a text needs the same change here,
 * or the notes will give reasons that don't fit the values.
 */
#include "setup/reading_notes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "setup/setup_limits.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"

namespace {

std::string size_words(int32_t size) {
    char text[size_form_room];
    format_size_trimmed(size, text);
    return text;
}

std::string number_text(long long number) {
    return std::to_string(number);
}

// Why a size text reads as the size it does, where that is not the number
// and unit it shows: its number past 16 bits, its product past 31 bits, no
// number at all. Empty when it reads as written.
std::string size_reading(const char* token) {
    // The first K or M anywhere in the token ends the number, so "1MB" splits into the number 1
    // and the unit M.
    const char* unit = std::strpbrk(token, "KkMm");
    const size_t number_length =
        unit != nullptr ? static_cast<size_t>(unit - token) : std::strlen(token);
    const std::string number_part(token, number_length);
    const char* digits = number_part.c_str();
    while (*digits == ' ' || *digits == '\t') ++digits;
    const bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+') ++digits;
    if (*digits < '0' || *digits > '9')
        return std::string("\"") + token + "\" has no number, which is no size";
    // The sign was stepped over above, so it is put back by the factor. strtoll stops at the
    // largest long long instead of overflowing.
    const long long typed = std::strtoll(digits, nullptr, 10) * (negative ? -1 : 1);
    const long long multiplier = unit == nullptr                  ? 1
                                 : (*unit == 'K' || *unit == 'k') ? 1024
                                                                  : 1048576;
    // Going through uint16_t keeps just the low 16 bits: 70000 becomes 4464, and 40000 becomes
    // -25536.
    const int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(typed));
    std::string why;
    if (typed != wrapped) {
        why = number_text(typed) + " does not fit the 16 bits of a size number and wraps to " +
              number_text(wrapped);
    }
    // Tested on the wrapped number, so 40000 collects both reasons, the wrap and the negative
    // result. Returning here also means the product below is never negative and needs only its
    // upper limit checked.
    if (wrapped < 0) {
        why += (why.empty() ? "" : ", ") + std::string("a negative number, which is no size");
        return why;
    }
    // Formed in 64 bits, where even 32767 x 1048576 fits. 2048M gives 2147483648, one past
    // INT32_MAX, and is reported as wrapping to -2147483648; 4096M wraps to 0.
    const long long product = static_cast<long long>(wrapped) * multiplier;
    if (product > INT32_MAX) {
        const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(product));
        why += (why.empty() ? "" : ", ") + number_text(wrapped) + " x " + number_text(multiplier) +
               " = " + number_text(product) + " does not fit the 31 bits of a size and wraps to " +
               number_text(size);
    }
    return why;
}

// The size tokens of a value, as the rules take them.
std::vector<std::string> tokens_of(const char* value) {
    std::vector<std::string> tokens;
    const char* position = value;
    while (*position != '\0') {
        while (*position == ' ') ++position;
        // Trailing spaces lead here; without this test they would add an empty token to the list.
        if (*position == '\0') break;
        char token[size_text_room];
        position = next_size_token(token, position);
        tokens.emplace_back(token);
    }
    return tokens;
}

// Why the long form a size is written in reads back as another size
// (1500K is written as 1 Mbytes): empty when it reads back the same.
std::string long_form_reading(int32_t size) {
    // Formats the size and parses the result again, so whatever the long form rounds away shows up
    // as a different number of bytes.
    const std::string words = size_words(size);
    const int32_t again = parse_size(words.c_str());
    if (again == size) return std::string();
    return number_text(size) + " bytes are written as " + words + ", which is " +
           number_text(again) + " bytes";
}

// The first token is the file size and the rest are record sizes. Unlike the other helpers, this
// one can append several notes, one for each token that needs it.
void timed_notes(const char* given, std::vector<std::string>& notes) {
    const std::vector<std::string> tokens = tokens_of(given);
    SetupValues values;
    char copy[setup_value_room];
    std::snprintf(copy, sizeof copy, "%s", given);
    normalize_timed_sizes(copy, values);
    const std::string file_size = tokens.empty() ? std::string() : tokens[0];
    const int32_t typed_size = tokens.empty() ? 0 : parse_size(file_size.c_str());
    std::string why = tokens.empty() ? "no file size was given" : size_reading(file_size.c_str());
    if (typed_size <= 0 && !tokens.empty())
        why += (why.empty() ? "" : ", ") + std::string("no file size");
    // Covers a missing file size as well as one that comes to zero or less. The size reported is
    // the one the rule put into values, so the default isn't repeated here.
    if (typed_size <= 0) {
        notes.push_back("the file size is read as " + size_words(values.timed_file_size) + ": " +
                        why + ", so the default is taken");
    } else {
        const std::string written = long_form_reading(typed_size);
        if (!why.empty() || !written.empty()) {
            notes.push_back("the file size \"" + file_size + "\" is read as " +
                            number_text(values.timed_file_size) + " bytes: " + why +
                            (why.empty() || written.empty() ? "" : "; ") + written);
        }
    }
    int kept = 0;
    bool any = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const char* token = tokens[i].c_str();
        const int32_t size = parse_size(token);
        // Tested before the token is judged, so once eight sizes are kept, every further token
        // gets this note, even one that is no size.
        if (kept == max_record_sizes) {
            notes.push_back("the record size \"" + tokens[i] + "\" is left out: at most " +
                            number_text(max_record_sizes) + " record sizes are kept");
            continue;
        }
        const std::string reading = size_reading(token);
        if (size <= 0) {
            notes.push_back("the record size \"" + tokens[i] + "\" is left out: " +
                            (reading.empty() ? std::string("a size of 0 is no size") : reading));
            continue;
        }
        // Reached only by sizes above zero, so refused tokens don't use up any of the eight
        // places.
        any = true;
        ++kept;
        // An oversized record is cut, not dropped, and has already been counted as kept: 20K is
        // 20480 bytes, over 16384, and is noted as 16K.
        if (size > largest_record_size) {
            notes.push_back("the record size \"" + tokens[i] + "\" is read as 16K: " +
                            (reading.empty() ? "" : reading + ", ") + "a record holds at most " +
                            number_text(largest_record_size) + " bytes");
        } else if (!reading.empty()) {
            notes.push_back("the record size \"" + tokens[i] + "\" is read as " +
                            number_text(size) + " bytes: " + reading);
        }
    }
    // Also true when record sizes were typed but each was refused; their own notes then come
    // before this one.
    if (!any) {
        std::string defaults;
        for (int32_t size : default_record_sizes) {
            char text[size_form_room];
            format_size_short(text, size);
            defaults += (defaults.empty() ? "" : "  ") + std::string(text);
        }
        notes.push_back("no record size was given that is one: the default record sizes " +
                        defaults + " are taken");
    }
}

// The whole text is taken as one size, not split into tokens. The note quotes copy after the rule
// has run on it, so it shows the text the rule leaves there.
void disk_notes(const char* given, std::vector<std::string>& notes) {
    SetupValues values;
    char copy[setup_value_room];
    std::snprintf(copy, sizeof copy, "%s", given);
    normalize_disk_size(copy, values);
    const std::string why = size_reading(given);
    const int32_t typed = parse_size(given);
    // Zero passes here, though the timed file size refuses it. A negative size skips the read-back
    // and gets its own wording on the next line.
    std::string written = typed >= 0 ? long_form_reading(typed) : std::string();
    if (typed < 0) written = "a negative size is written as 0 bytes";
    if (why.empty() && written.empty()) return;
    notes.push_back("read as " + std::string(copy) + " (" + number_text(values.disk_file_size) +
                    " bytes): " + why + (why.empty() || written.empty() ? "" : "; ") + written);
}

// Appends at most one note, which joins the reasons for a wrapped number and for a depth out of
// range.
void depth_notes(const char* given, std::vector<std::string>& notes) {
    const char* digits = given;
    while (*digits == ' ' || *digits == '\t') ++digits;
    const bool signed_number = *digits == '-' || *digits == '+';
    const char* first_digit = signed_number ? digits + 1 : digits;
    const int16_t wrapped = decimal_value(given);
    const int16_t depth = depth_in_range(wrapped);
    const std::string read_as = "read as " + number_text(depth) + " levels: ";
    // Must come before the comparison with typed: without a digit strtoll gives 0, and the note
    // would speak of the range instead of the missing number.
    if (*first_digit < '0' || *first_digit > '9') {
        notes.push_back(read_as + "no number of levels was given");
        return;
    }
    // Starts at the sign, not behind it, so that typed is negative where the text is and can be
    // compared with wrapped.
    const long long typed = std::strtoll(digits, nullptr, 10);
    std::string why;
    if (typed != wrapped)
        why = number_text(typed) + " does not fit 16 bits and wraps to " + number_text(wrapped);
    // The range is checked on the wrapped number, the one the depth is taken from. A 9 fits 16
    // bits but is above 7, so it gets this reason alone.
    if (wrapped < shallowest_data_base || wrapped > deepest_data_base) {
        why += (why.empty() ? "" : ", ") + std::string("a data base is ") +
               number_text(shallowest_data_base) + " to " + number_text(deepest_data_base) +
               " levels deep";
    }
    if (!why.empty()) notes.push_back(read_as + why);
}

// Only the first character after leading spaces counts. An empty value has none of the four
// letters and so gets the note too.
void beep_notes(const char* given, std::vector<std::string>& notes) {
    const char* first = given;
    while (*first == ' ') ++first;
    if (*first == 'Y' || *first == 'y' || *first == 'N' || *first == 'n') return;
    notes.push_back("read as Yes: only a value that begins with N means No");
}

// upper_case works in place on the string's own buffer; given stays untouched for the comparison.
void name_notes(const char* given, std::vector<std::string>& notes) {
    std::string upper = given;
    upper_case(upper.data());
    if (upper != given)
        notes.push_back("read as " + upper + ": file names are taken in upper case");
}

}  // namespace

// given must be a NUL-terminated text. An empty result means there is nothing to tell.
std::vector<std::string> reading_notes(SetupItemId item, const char* given) {
    std::vector<std::string> notes;
    switch (item) {
        case SetupItemId::timed_sizes:
            timed_notes(given, notes);
            break;
        case SetupItemId::disk_size:
            disk_notes(given, notes);
            break;
        case SetupItemId::depth:
            depth_notes(given, notes);
            break;
        case SetupItemId::beep:
            beep_notes(given, notes);
            break;
        case SetupItemId::work_file:
        case SetupItemId::index_file:
        case SetupItemId::data_file:
        case SetupItemId::text_results:
        case SetupItemId::csv_results:
            name_notes(given, notes);
            break;
        // Evaluator, LAN name and comment end up here: they are free texts with no rule in the
        // setup table, so they are taken as typed.
        default:
            break;
    }
    return notes;
}
