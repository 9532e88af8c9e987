#include "helpers/report/result_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "helpers/report/line_reader.h"
#include "platform/regular_files.h"
#include "setup/setup_limits.h"

namespace {

constexpr std::string_view title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
constexpr std::string_view quoted_title =
    "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<double> number(std::string_view text) {
    const std::string copy(trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> whole_number(std::string_view text) {
    const std::string copy(trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// What stands between a line's fixed head and fixed tail, when the line has
// both.
std::optional<std::string_view> framed(std::string_view line, std::string_view head,
                                       std::string_view tail) {
    if (line.size() < head.size() + tail.size() || line.substr(0, head.size()) != head ||
        line.substr(line.size() - tail.size()) != tail)
        return std::nullopt;
    return line.substr(head.size(), line.size() - head.size() - tail.size());
}

// "   4 Kbytes" and the like, the long size form of the text report.
std::optional<int64_t> long_size(std::string_view text) {
    text = trim(text);
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const auto count = whole_number(text.substr(0, blank));
    const std::string_view unit = trim(text.substr(blank));
    if (!count) return std::nullopt;
    if (unit == "bytes") return *count;
    if (unit == "Kbytes") return *count * 1024;
    if (unit == "Mbytes") return *count * 1048576;
    return std::nullopt;
}

// One report being read; each reader returns false with a message when the
// line is not what the format puts there.
class ReportReader {
  public:
    ReportReader(const std::vector<std::string_view>& lines, size_t start, TimedRun::Format format)
        : lines_(lines), at_(start) {
        run_.format = format;
        run_.first_line = static_cast<int>(start) + 1;
    }

    bool read() { return run_.format == TimedRun::Format::csv ? read_csv() : read_text(); }
    TimedRun& run() { return run_; }
    size_t position() const { return at_; }
    // Index of the line where the report went wrong (the line count when it
    // ran out of lines).
    size_t failed_index() const { return failed_at_; }
    const std::string& problem() const { return problem_; }

  private:
    bool fail(const std::string& message) {
        failed_at_ = at_ < lines_.size() ? at_ : lines_.size();
        problem_ = message;
        return false;
    }
    // The line just read is not what the format puts there: the failure
    // names that line, not the next.
    bool reject(const std::string& message) {
        --at_;
        return fail(message);
    }
    bool next(std::string_view& line) {
        if (at_ >= lines_.size()) return fail("the report ends early");
        line = lines_[at_++];
        return true;
    }
    bool empty_line() {
        std::string_view line;
        if (!next(line)) return false;
        if (!line.empty()) return reject("an empty line was expected");
        return true;
    }

    // "\"LAN  Name: \",\"value\"": the value is everything between the
    // fixed prefix and the closing quote, quotes and commas included.
    bool csv_text_field(std::string_view label, std::string& value) {
        std::string_view line;
        if (!next(line)) return false;
        const auto text = framed(line, "\"" + std::string(label) + "\",\"", "\"");
        if (!text) return reject("the line \"" + std::string(label) + "\" was expected");
        value = std::string(*text);
        return true;
    }

    // A table row: the quoted label filled to 19 characters and its colon,
    // then one field per record size.
    bool csv_row(std::string_view label, std::vector<std::string_view>& fields) {
        std::string_view line;
        if (!next(line)) return false;
        std::string head = "\"" + std::string(label);
        head.resize(20, ' ');
        head += ":\"";
        if (line.substr(0, head.size()) != head)
            return reject("the row \"" + std::string(label) + "\" was expected");
        fields.clear();
        std::string_view rest = line.substr(head.size());
        while (!rest.empty()) {
            if (rest.front() != ',')
                return reject("a comma was expected in the row \"" + std::string(label) + "\"");
            rest.remove_prefix(1);
            const size_t comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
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
        if (fields.size() != run_.record_sizes.size())
            return reject("the row \"" + std::string(label) + "\" has " +
                          std::to_string(fields.size()) + " columns, not " +
                          std::to_string(run_.record_sizes.size()));
        values.clear();
        for (auto field : fields) {
            const auto value = number(field);
            if (!value)
                return reject("a number of seconds was expected in the row \"" +
                              std::string(label) + "\"");
            values.push_back(*value);
        }
        return true;
    }

    // A column for each record size the TIMED Test ran, as many as the setup allows.
    bool header_fields() {
        static_assert(max_record_sizes == 8, "the message names the number of record sizes");
        if (!run_.record_sizes.empty() &&
            run_.record_sizes.size() <= static_cast<size_t>(max_record_sizes))
            return true;
        return reject("a report holds one to eight record sizes");
    }

    bool read_csv() {
        std::string_view line;
        if (!next(line) || line != quoted_title) return fail("the report title was expected");
        if (!empty_line() || !csv_text_field("LAN  Name: ", run_.lan_name) ||
            !csv_text_field("Test Type: ", run_.test_type) ||
            !csv_text_field("Load Type: ", run_.load_type) ||
            !csv_text_field("Evaluator: ", run_.evaluator) ||
            !csv_text_field("Comment  : ", run_.comment))
            return false;
        if (!next(line)) return false;
        const auto size_text = framed(line, "\"File size: \",", ",\" bytes\"");
        if (!size_text) return reject("the file size line was expected");
        const auto size = whole_number(*size_text);
        if (!size) return reject("the file size is not a number");
        run_.file_size = *size;
        if (!empty_line() || !empty_line()) return false;
        std::vector<std::string_view> fields;
        if (!csv_row("Record size (bytes)", fields)) return false;
        for (auto field : fields) {
            const auto bytes = whole_number(field);
            if (!bytes || *bytes <= 0) return reject("a record size in bytes was expected");
            run_.record_sizes.push_back(*bytes);
        }
        if (!header_fields()) return false;
        for (int test = 0; test < timed_test_count; ++test)
            if (!csv_seconds_row(timed_test_labels[test], run_.seconds[test])) return false;
        if (!csv_seconds_row("  Record totals", run_.record_totals) || !empty_line()) return false;
        if (!csv_row("Total time", fields)) return false;
        if (fields.size() != 1 || !number(fields[0])) return reject("the total time was expected");
        run_.total_time = *number(fields[0]);
        return true;
    }

    bool text_field(std::string_view label, std::string& value) {
        std::string_view line;
        if (!next(line)) return false;
        if (line.substr(0, label.size()) != label)
            return reject("the line \"" + std::string(label) + "\" was expected");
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
        if (line.substr(0, head.size()) != head)
            return reject("the row \"" + std::string(label) + "\" was expected");
        std::string_view rest = line.substr(head.size());
        if (rest.size() % 12 != 0)
            return reject("the row \"" + std::string(label) + "\" is cut short");
        columns.clear();
        for (; !rest.empty(); rest.remove_prefix(12)) columns.push_back(rest.substr(0, 12));
        return true;
    }

    bool text_seconds_row(std::string_view label, std::vector<double>& values) {
        std::vector<std::string_view> columns;
        return text_row(label, columns) && seconds_fields(label, columns, values);
    }

    bool read_text() {
        std::string_view line;
        if (!next(line) || line != title) return fail("the report title was expected");
        std::string size_text;
        if (!empty_line() || !text_field("LAN  Name: ", run_.lan_name) ||
            !text_field("Test Type: ", run_.test_type) ||
            !text_field("Load Type: ", run_.load_type) ||
            !text_field("Evaluator: ", run_.evaluator) ||
            !text_field("Comment  : ", run_.comment) || !text_field("File size: ", size_text))
            return false;
        const auto size = long_size(size_text);
        if (!size) return reject("the file size was expected in bytes, Kbytes or Mbytes");
        run_.file_size = *size;
        if (!empty_line()) return false;
        std::vector<std::string_view> columns;
        if (!text_row("Record size (bytes)", columns)) return false;
        for (auto column : columns) {
            const auto bytes = long_size(column);
            if (!bytes || *bytes <= 0) return reject("a record size was expected");
            run_.record_sizes.push_back(*bytes);
        }
        if (!header_fields()) return false;
        for (int test = 0; test < timed_test_count; ++test)
            if (!text_seconds_row(timed_test_labels[test], run_.seconds[test])) return false;
        if (!text_seconds_row("  Total", run_.record_totals) || !empty_line()) return false;
        if (!next(line)) return false;
        const auto total_text = framed(line, "Total test time    : ", " seconds");
        if (!total_text) return reject("the total test time was expected");
        const auto total = number(*total_text);
        if (!total) return reject("the total test time is not a number");
        run_.total_time = *total;
        return true;
    }

    const std::vector<std::string_view>& lines_;
    size_t at_;
    size_t failed_at_ = 0;
    std::string problem_;
    TimedRun run_;
};

// A report spans at most 19 lines from its title (the CSV form; the text
// form 18); the window holds a few more, so that a report is always read
// from a window that holds all of it when the file does.
constexpr size_t report_window = 24;
// Of a line too long to keep, its end is kept: a title may stand there.
constexpr size_t kept_tail = 2 * quoted_title.size();

// What stands for a line too long to keep; no line of a file is either.
constexpr std::string_view overlong_record = "\x01{";
constexpr std::string_view overlong_text = "\x01";

struct WindowLine {
    std::string text;
    int number = 0;
};

}  // namespace

struct ResultScanner::State {
    ResultFile file;
    LineReader line_reader{kept_tail, [this](const ReadLine& line) { take(line); }};

    // The report being read: its title and the lines after it.
    std::vector<WindowLine> window;
    bool collecting = false;
    // After text outside a report or a damaged report: lines are passed over
    // up to the next title or record.
    bool skipping = false;

    // A file damaged throughout (every line a record of another kind, say)
    // would otherwise cost a warning's memory per line.
    long warnings_left_out = 0;
    int last_left_out = 0;
    void warn(int at, std::string message) {
        if (file.warnings.size() < most_warnings) {
            file.warnings.push_back({at, std::move(message)});
        } else {
            ++warnings_left_out;
            last_left_out = at;
        }
    }

    void take(const ReadLine& line) {
        if (line.overlong)
            overlong_line(line.first, line.tail, line.number);
        else
            take(line.text, line.number);
    }

    // A title at the end of a longer line starts a report: the report before
    // it (or a note) was left without its line end, and the next report was
    // appended behind it.
    void take(std::string_view text, int number) {
        for (const std::string_view title_text : {quoted_title, title}) {
            if (text.size() > title_text.size() &&
                text.substr(text.size() - title_text.size()) == title_text) {
                handle(text.substr(0, text.size() - title_text.size()), number);
                handle(title_text, number);
                return;
            }
        }
        handle(text, number);
    }

    void overlong_line(char first, std::string_view tail, int number) {
        // No report holds such a line: it is damage, foreign text or a record
        // too long to read. It may stand in a report's window, so it goes
        // the way of every line, as a mark of what it was.
        handle(first == '{' ? overlong_record : overlong_text, number);
        for (const std::string_view title_text : {quoted_title, title}) {
            if (tail.size() >= title_text.size() &&
                tail.substr(tail.size() - title_text.size()) == title_text) {
                handle(title_text, number);
                return;
            }
        }
    }

    void handle(std::string_view text, int at) {
        if (collecting) {
            window.push_back({std::string(text), at});
            if (window.size() == report_window) read_window();
            return;
        }
        if (text == quoted_title || text == title) {
            collecting = true;
            skipping = false;
            window.push_back({std::string(text), at});
            return;
        }
        if (text == overlong_record) {
            ++file.json_lines;
            warn(at, "a JSON record longer than " + std::to_string(longest_line >> 20) +
                         " Mbytes is skipped");
            skipping = false;
            return;
        }
        if (!text.empty() && text.front() == '{') {
            ++file.json_lines;
            skipping = false;
            record(text, at);
            return;
        }
        if (trim(text).empty() || skipping) return;
        warn(at, "text outside a report is skipped");
        skipping = true;
    }

    void record(std::string_view text, int at) {
        std::string problem;
        auto read = parse_precise_record(text, at, problem);
        if (!read) {
            warn(at, "JSON record skipped: " + problem);
            return;
        }
        switch (read->kind) {
            case PreciseRecord::Kind::timed:
                file.precise.push_back(std::move(read->timed));
                break;
            case PreciseRecord::Kind::load:
                file.loads.push_back(std::move(read->load));
                break;
            case PreciseRecord::Kind::build:
                file.builds.push_back(std::move(read->build));
                break;
        }
    }

    // Reads the report in the window; the lines behind it (or behind the
    // title of a damaged report) are taken again, for they may hold the next
    // report or a record.
    void read_window() {
        std::vector<std::string_view> lines;
        lines.reserve(window.size());
        for (const WindowLine& entry : window) lines.push_back(entry.text);
        const TimedRun::Format format =
            lines[0] == quoted_title ? TimedRun::Format::csv : TimedRun::Format::text;
        ReportReader reader(lines, 0, format);
        size_t resume = 1;
        if (reader.read()) {
            reader.run().first_line = window[0].number;
            file.runs.push_back(std::move(reader.run()));
            resume = reader.position();
        } else {
            const size_t failed = reader.failed_index();
            const int at =
                failed < window.size() ? window[failed].number : window.back().number + 1;
            warn(at, "report from line " + std::to_string(window[0].number) +
                         " skipped: " + reader.problem());
            skipping = true;
        }
        std::vector<WindowLine> rest(std::make_move_iterator(window.begin() + resume),
                                     std::make_move_iterator(window.end()));
        window.clear();
        collecting = false;
        for (const WindowLine& entry : rest) handle(entry.text, entry.number);
    }

    ResultFile finish() {
        line_reader.finish();
        while (collecting) read_window();
        if (warnings_left_out > 0)
            file.warnings.push_back(
                {last_left_out, std::to_string(warnings_left_out) + " more " +
                                    (warnings_left_out == 1 ? "warning" : "warnings") +
                                    " up to this line are not shown"});
        if (line_reader.data_after_end())
            file.warnings.push_back(
                {line_reader.end_line(), "what follows the end-of-file mark (Ctrl-Z) is not read"});
        return std::move(file);
    }
};

ResultScanner::ResultScanner() : state_(std::make_unique<State>()) {}
ResultScanner::~ResultScanner() = default;
void ResultScanner::add(std::string_view bytes) {
    state_->line_reader.add(bytes);
}
ResultFile ResultScanner::finish() {
    return state_->finish();
}

ResultFile parse_result_file(std::string_view contents) {
    ResultScanner scanner;
    scanner.add(contents);
    return scanner.finish();
}

bool read_result_file(const std::string& name, ResultFile& file) {
    // A regular file only; a FIFO does not make the open wait for a writer.
    const int fd = open_regular_file(name.c_str(), O_RDONLY | O_NOCTTY, true);
    if (fd < 0) return false;
    ResultScanner scanner;
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        scanner.add(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    close(fd);
    file = scanner.finish();
    return true;
}
