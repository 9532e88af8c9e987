/*
 * Formats the times and rates of the precise records and appends finished lines to the JSON Lines
 * file. The file's name is derived from the CSV name at each append, and the file is opened anew
 * each time. Failures are not returned to the caller but noted in the outcome with their errno.
 */
#include "results/precise_results.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/path_parts.h"
#include "platform/text_file.h"

std::string precise_file_name(const char* csv_name) {
    if (csv_name == nullptr || csv_name[0] == '\0') return std::string();
    return with_extension(csv_name, ".JSONL");
}

std::string iso_utc_time(int32_t time) {
    const time_t seconds = time;
    tm utc{};
    // This text stands if gmtime_r cannot convert the time.
    char text[32] = "1970-01-01T00:00:00Z";
    if (gmtime_r(&seconds, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string iso_utc_time_us(int64_t wall_ns) {
    // Floor division, so that a time before the epoch keeps its fraction
    // positive.
    int64_t seconds = wall_ns / 1'000'000'000;
    int64_t rest = wall_ns % 1'000'000'000;
    // For -1 ns the division gives 0 and rest -1; this makes them -1 and 999,999,999, printed as
    // 1969-12-31T23:59:59.999999Z.
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    const time_t whole = static_cast<time_t>(seconds);
    tm utc{};
    char text[48] = "1970-01-01T00:00:00";
    if (gmtime_r(&whole, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06ldZ", static_cast<long>(rest / 1000));
    return std::string(text) + fraction;
}

double megabytes_per_second(int64_t bytes, int64_t ns) {
    // The factor 1000 is 1e9 ns over 1e6 bytes: 5,000,000 bytes in 2,000,000,000 ns give 2.5.
    return ns > 0 ? static_cast<double>(bytes) * 1000.0 / static_cast<double>(ns) : 0.0;
}

double per_second(int64_t count, int64_t ns) {
    return ns > 0 ? static_cast<double>(count) * 1e9 / static_cast<double>(ns) : 0.0;
}

void append_precise_line(ActionOutcome& outcome, const std::string& line, const char* csv_name) {
    // Kept before any file is tried, so the record survives an empty name or a failed write.
    outcome.records.push_back(line);
    const std::string name = precise_file_name(csv_name);
    if (name.empty()) return;
    const WrittenFile file{"precise record", name, Written::whole, ""};
    TextFile* text = text_open(name.c_str(), TextMode::append);
    if (text == nullptr) {
        outcome.add_file(file, Written::not_opened, errno);
        return;
    }
    // The line feed is joined on first so that record and line end go out in one call.
    const std::string whole_line = line + "\n";
    if (!text_append_whole(text, whole_line.data(), whole_line.size(), LineEnds::as_they_are)) {
        outcome.add_file(file, Written::not_whole, errno);
        return;
    }
    outcome.add_file(file, Written::whole, 0);
}
