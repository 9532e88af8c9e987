/*
 * Turns the text of a result file into runs and warnings. parse_result_file looks for title lines
 * and starts a ReportReader at each; the reader walks through the report line by line in the fixed
 * order of its format, CSV or text, and fills one TimedRun. The first line that does not fit ends
 * that report with a warning, and the search goes on at the next title. Lines and fields are views
 * into the caller's string, and what goes into a run is copied or converted.
 */
#include "report/result_reports.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

// The position here is the index into TimedRun::seconds, and both formats must hold their rows in
// this order. The texts are also matched against the file, so changing one makes existing files
// unreadable.
const std::array<const char*, report_test_count> report_test_labels = {
    "Append to file", "Sequential read", "Sequential write", "Random read", "Random write"};

namespace {

// Compared with a whole line, so every blank counts. The quotes in the second form are what tells
// a CSV report from a text report.
constexpr std::string_view title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
constexpr std::string_view quoted_title = "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"";
constexpr size_t max_record_sizes = 8;

// The views point into contents, which must outlive them. A newline at the very end adds no empty
// line, and a last line without one still counts. One carriage return before the newline is
// dropped, so DOS and Unix files give equal lines.
std::vector<std::string_view> split_lines(const std::string& contents) {
    std::vector<std::string_view> lines;
    std::string_view rest(contents);
    // A Ctrl-Z ends the data of a DOS text file.
    if (const size_t eof = rest.find('\x1a'); eof != std::string_view::npos) rest = rest.substr(0, eof);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<double> number(std::string_view text) {
    // strtod needs a terminated string, which a view into the middle of a line is not.
    const std::string copy(trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod leaves errno alone on success, so an old value has to be cleared first.
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // Refuses trailing text, as in 12x, and values out of range, as in 1e999.
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// Takes decimal digits only, so 4.5 is refused. A minus sign is accepted, so record sizes are
// tested for being positive by the callers.
std::optional<int64_t> whole_number(std::string_view text) {
    const std::string copy(trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// "   4 Kbytes" and the like, the long size form of the text report.
std::optional<int64_t> long_size(std::string_view text) {
    text = trim(text);
    const size_t blank = text.find(' ');
    // A number without a unit is refused, not taken for bytes.
    if (blank == std::string_view::npos) return std::nullopt;
    const auto count = whole_number(text.substr(0, blank));
    const std::string_view unit = trim(text.substr(blank));
    if (!count) return std::nullopt;
    if (unit == "bytes") return *count;
    // 4 Kbytes gives 4096, the same figure the CSV form holds in bytes.
    if (unit == "Kbytes") return *count * 1024;
    if (unit == "Mbytes") return *count * 1048576;
    return std::nullopt;
}

// One report being read; each reader returns false with a message when the
// line is not what the format puts there.
class ReportReader {
public:
    // Keeps a reference to lines, which must outlive the reader. start is the zero-based index of
    // the title line, while first_line counts from 1.
    ReportReader(const std::vector<std::string_view>& lines, size_t start, TimedRun::Format format)
        : lines_(lines), at_(start) {
        run_.format = format;
        run_.first_line = static_cast<int>(start) + 1;
    }

    // To be called once per reader. After true, run() is complete and position() is the line after
    // the report; after false, failed_line() and problem() tell what went wrong and the run may be
    // half filled.
    bool read() { return run_.format == TimedRun::Format::csv ? read_csv() : read_text(); }
    TimedRun& run() { return run_; }
    size_t position() const { return at_; }
    int failed_line() const { return static_cast<int>(failed_at_) + 1; }
    const std::string& problem() const { return problem_; }

private:
    bool fail(const std::string& message) {
        // at_ must stand on the offending line. next() has already moved past it, so the readers
        // step back by one before they call this. When the file ends early there is no such line,
        // and failed_line() gives one past the last: 21 for a file of 20 lines.
        failed_at_ = at_ < lines_.size() ? at_ : lines_.size();
        problem_ = message;
        return false;
    }
    bool next(std::string_view& line) {
        if (at_ >= lines_.size()) return fail("the report ends early");
        line = lines_[at_++];
        return true;
    }
    // Strict: a line of blanks does not count as empty.
    bool empty_line() {
        std::string_view line;
        if (!next(line)) return false;
        if (!line.empty()) {
            --at_;
            return fail("an empty line was expected");
        }
        return true;
    }

    // "\"LAN  Name: \",\"value\"": the value is everything between the
    // fixed prefix and the closing quote, quotes and commas included.
    bool csv_text_field(std::string_view label, std::string& value) {
        std::string_view line;
        if (!next(line)) return false;
        const std::string prefix = "\"" + std::string(label) + "\",\"";
        // The extra character makes sure the closing quote is not the opening one of the value. An
        // empty value, written as two quotes, passes.
        if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + 1 ||
            line.back() != '"') {
            --at_;
            return fail("the line \"" + std::string(label) + "\" was expected");
        }
        // With the label "LAN  Name: " the prefix is 15 characters long; a line of 21 then leaves
        // 21 - 15 - 1 = 5 characters of value.
        value = std::string(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        return true;
    }

    // A table row: the quoted label filled to 19 characters and its colon,
    // then one field per record size.
    bool csv_row(std::string_view label, std::vector<std::string_view>& fields) {
        std::string_view line;
        if (!next(line)) return false;
        std::string head = "\"" + std::string(label);
        // The opening quote and 19 characters of label. "Record size (bytes)" fills them exactly;
        // a longer label would be cut here.
        head.resize(20, ' ');
        head += ":\"";
        if (line.substr(0, head.size()) != head) {
            --at_;
            return fail("the row \"" + std::string(label) + "\" was expected");
        }
        fields.clear();
        std::string_view rest = line.substr(head.size());
        while (!rest.empty()) {
            // Can fail only on the first pass, since later passes begin at the comma just found.
            if (rest.front() != ',') {
                --at_;
                return fail("a comma was expected in the row \"" + std::string(label) + "\"");
            }
            rest.remove_prefix(1);
            const size_t comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
            // The comma stays in rest for the next pass. After ",1," the fields are "1" and an
            // empty one, which the number readers refuse.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
        }
        return true;
    }

    bool csv_seconds_row(std::string_view label, std::vector<double>& values) {
        std::vector<std::string_view> fields;
        if (!csv_row(label, fields)) return false;
        return seconds_fields(label, fields, values);
    }

    bool seconds_fields(std::string_view label, const std::vector<std::string_view>& fields,
                        std::vector<double>& values) {
        // Serves both formats and needs record_sizes to be filled already. The equal count is what
        // lets the page use one column index for sizes and seconds.
        if (fields.size() != run_.record_sizes.size()) {
            --at_;
            return fail("the row \"" + std::string(label) + "\" has " + std::to_string(fields.size()) +
                        " columns, not " + std::to_string(run_.record_sizes.size()));
        }
        values.clear();
        for (auto field : fields) {
            const auto value = number(field);
            if (!value) {
                --at_;
                return fail("a number of seconds was expected in the row \"" + std::string(label) + "\"");
            }
            values.push_back(*value);
        }
        return true;
    }

    // Called right after the row of sizes, which is why it steps back one line. A row without any
    // field gets through csv_row and is caught here.
    bool header_fields() {
        if (!run_.record_sizes.empty() && run_.record_sizes.size() <= max_record_sizes) return true;
        --at_;
        return fail("a report holds one to eight record sizes");
    }

    bool read_csv() {
        std::string_view line;
        if (!next(line) || line != quoted_title) return fail("the report title was expected");
        // The chain stops at the first reader that fails, so the problem kept is that of the first
        // bad line.
        if (!empty_line() || !csv_text_field("LAN  Name: ", run_.lan_name) ||
            !csv_text_field("Test Type: ", run_.test_type) ||
            !csv_text_field("Load Type: ", run_.load_type) ||
            !csv_text_field("Evaluator: ", run_.evaluator) ||
            !csv_text_field("Comment  : ", run_.comment))
            return false;
        if (!next(line)) return false;
        constexpr std::string_view size_head = "\"File size: \",";
        constexpr std::string_view size_tail = ",\" bytes\"";
        // The length is tested before the tail is cut off: a shorter line would make the
        // subtraction wrap around, and head and tail could overlap.
        if (line.substr(0, size_head.size()) != size_head || line.size() < size_head.size() + size_tail.size() ||
            line.substr(line.size() - size_tail.size()) != size_tail) {
            --at_;
            return fail("the file size line was expected");
        }
        const auto size = whole_number(line.substr(size_head.size(), line.size() - size_head.size() - size_tail.size()));
        if (!size) {
            --at_;
            return fail("the file size is not a number");
        }
        run_.file_size = *size;
        // The CSV form has two empty lines here, the text form one.
        if (!empty_line() || !empty_line()) return false;
        std::vector<std::string_view> fields;
        if (!csv_row("Record size (bytes)", fields)) return false;
        for (auto field : fields) {
            const auto bytes = whole_number(field);
            if (!bytes || *bytes <= 0) {
                --at_;
                return fail("a record size in bytes was expected");
            }
            run_.record_sizes.push_back(*bytes);
        }
        if (!header_fields()) return false;
        for (int test = 0; test < report_test_count; ++test)
            if (!csv_seconds_row(report_test_labels[test], run_.seconds[test])) return false;
        // The label's two leading blanks are part of the match. The totals are kept as the file
        // states them and are not compared with the sums.
        if (!csv_seconds_row("  Record totals", run_.record_totals) || !empty_line()) return false;
        std::vector<double> total;
        if (!csv_row("Total time", fields)) return false;
        // One column whatever the number of record sizes, so seconds_fields with its count does
        // not fit here.
        if (fields.size() != 1 || !number(fields[0])) {
            --at_;
            return fail("the total time was expected");
        }
        run_.total_time = *number(fields[0]);
        return true;
    }

    // Takes the rest of the line as it stands, trailing blanks included; an empty value is
    // accepted.
    bool text_field(std::string_view label, std::string& value) {
        std::string_view line;
        if (!next(line)) return false;
        if (line.substr(0, label.size()) != label) {
            --at_;
            return fail("the line \"" + std::string(label) + "\" was expected");
        }
        value = std::string(line.substr(label.size()));
        return true;
    }

    // A text table row: the label filled to 19 characters, a colon, then
    // 12-character columns.
    bool text_row(std::string_view label, std::vector<std::string_view>& columns) {
        std::string_view line;
        if (!next(line)) return false;
        std::string head(label);
        head.resize(19, ' ');
        head += ':';
        if (line.substr(0, head.size()) != head) {
            --at_;
            return fail("the row \"" + std::string(label) + "\" was expected");
        }
        std::string_view rest = line.substr(head.size());
        // A line cut inside a column is refused, as a half column could read as a smaller number.
        // A cut between two columns passes here and shows up as a wrong count in seconds_fields.
        if (rest.size() % 12 != 0) {
            --at_;
            return fail("the row \"" + std::string(label) + "\" is cut short");
        }
        columns.clear();
        // 36 characters after the colon give three columns. Their padding stays in and is trimmed
        // when the number is read.
        for (; !rest.empty(); rest.remove_prefix(12)) columns.push_back(rest.substr(0, 12));
        return true;
    }

    bool text_seconds_row(std::string_view label, std::vector<double>& values) {
        std::vector<std::string_view> columns;
        return text_row(label, columns) && seconds_fields(label, columns, values);
    }

    // Follows the same path as read_csv, but sizes are written with units and columns have a fixed
    // width.
    bool read_text() {
        std::string_view line;
        if (!next(line) || line != title) return fail("the report title was expected");
        std::string size_text;
        if (!empty_line() || !text_field("LAN  Name: ", run_.lan_name) ||
            !text_field("Test Type: ", run_.test_type) || !text_field("Load Type: ", run_.load_type) ||
            !text_field("Evaluator: ", run_.evaluator) || !text_field("Comment  : ", run_.comment) ||
            !text_field("File size: ", size_text))
            return false;
        const auto size = long_size(size_text);
        if (!size) {
            --at_;
            return fail("the file size was expected in bytes, Kbytes or Mbytes");
        }
        run_.file_size = *size;
        if (!empty_line()) return false;
        std::vector<std::string_view> columns;
        if (!text_row("Record size (bytes)", columns)) return false;
        for (auto column : columns) {
            // The unit is resolved to bytes, so runs from either format meet at the same place on
            // the charts.
            const auto bytes = long_size(column);
            if (!bytes || *bytes <= 0) {
                --at_;
                return fail("a record size was expected");
            }
            run_.record_sizes.push_back(*bytes);
        }
        if (!header_fields()) return false;
        for (int test = 0; test < report_test_count; ++test)
            if (!text_seconds_row(report_test_labels[test], run_.seconds[test])) return false;
        // The text form calls this row "  Total", the CSV form "  Record totals".
        if (!text_seconds_row("  Total", run_.record_totals) || !empty_line()) return false;
        if (!next(line)) return false;
        constexpr std::string_view total_head = "Total test time    : ";
        constexpr std::string_view total_tail = " seconds";
        if (line.substr(0, total_head.size()) != total_head || line.size() < total_head.size() + total_tail.size() ||
            line.substr(line.size() - total_tail.size()) != total_tail) {
            --at_;
            return fail("the total test time was expected");
        }
        // "Total test time    : 95 seconds" leaves 95 between head and tail.
        const auto total = number(line.substr(total_head.size(), line.size() - total_head.size() - total_tail.size()));
        if (!total) {
            --at_;
            return fail("the total test time is not a number");
        }
        run_.total_time = *total;
        return true;
    }

    const std::vector<std::string_view>& lines_;
    // Index of the next line to read, not of the line in hand.
    size_t at_;
    size_t failed_at_ = 0;
    std::string problem_;
    TimedRun run_;
};

}  // namespace

// Reports may follow each other in either format. Every pass moves at forward, so the loop ends,
// and runs and warnings come out in file order.
ResultFile parse_result_file(const std::string& contents) {
    ResultFile result;
    const auto lines = split_lines(contents);
    size_t at = 0;
    while (at < lines.size()) {
        const std::string_view line = lines[at];
        TimedRun::Format format;
        if (line == quoted_title) format = TimedRun::Format::csv;
        else if (line == title) format = TimedRun::Format::text;
        else {
            // Looks at the first line of the stretch only, so one stretch gives at most one
            // warning and an empty line gives none.
            if (!trim(line).empty())
                result.warnings.push_back({static_cast<int>(at) + 1, "text outside a report is skipped"});
            // Skip to the next report title, whatever stands between.
            while (++at < lines.size() && lines[at] != quoted_title && lines[at] != title) {
            }
            continue;
        }
        ReportReader reader(lines, at, format);
        if (reader.read()) {
            // The run is moved out because the reader ends with this pass; position() has to be
            // the line after the report's last one.
            result.runs.push_back(std::move(reader.run()));
            at = reader.position();
        } else {
            // The warning carries the line that failed, its text the line of the title. The search
            // then restarts behind that title, not behind the failed line: if a report breaks off
            // and a new title stands three lines below its own, that new report is still found.
            result.warnings.push_back({reader.failed_line(), "report from line " +
                                                                 std::to_string(at + 1) +
                                                                 " skipped: " + reader.problem()});
            // Go on at the next title after the report's own.
            while (++at < lines.size() && lines[at] != quoted_title && lines[at] != title) {
            }
        }
    }
    return result;
}
