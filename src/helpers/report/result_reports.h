// Reading the TIMED Test result files back: every report in a CSV or text
// result file, as the program appends them (DOS line ends, labels quoted in
// the CSV form, texts written unescaped, one to eight record sizes), and
// every record of the precise result file (JSON Lines, precise_records.h).
// A file is known by what it holds, not by its name: reports of both forms
// and JSON records may stand in one file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/report/precise_records.h"

struct TimedRun {
    enum class Format { csv, text };
    Format format = Format::csv;
    int first_line = 0;  // 1-based line of the report's title in the file
    // As the file has them: 8-bit texts of no fixed code page.
    std::string lan_name, test_type, load_type, evaluator, comment;
    int64_t file_size = 0;              // bytes (the text form gives whole units only)
    std::vector<int64_t> record_sizes;  // bytes (the text form: whole units)
    // seconds[test][column], test in the order of the five timed tests
    std::array<std::vector<double>, timed_test_count> seconds;
    std::vector<double> record_totals;
    double total_time = 0;
};

struct ReportWarning {
    int line = 0;  // 1-based line where the report went wrong
    std::string message;
};

struct ResultFile {
    std::vector<TimedRun> runs;  // the text and CSV reports, in file order
    std::vector<PreciseTimed> precise;
    std::vector<LoadRecord> loads;
    std::vector<BuildRun> builds;
    std::vector<ReportWarning> warnings;
    int json_lines = 0;  // lines that began with '{', read or not
    bool holds_nothing() const {
        return runs.empty() && precise.empty() && loads.empty() && builds.empty();
    }
};

// The labels of the five timed tests, in their order.

// The warnings kept of one file; of more, the count is given.
constexpr size_t most_warnings = 1000;

// Reads a result file piece by piece as it arrives, line by line (the line
// reader bounds what a line may cost: line_reader.h), keeping of each
// report only its lines until it is read. A report or record is kept when
// it is read whole; a damaged or partly written one is skipped with a
// warning naming its line. A Ctrl-Z ends the data, as in a DOS text file.
class ResultScanner {
  public:
    ResultScanner();
    ~ResultScanner();
    ResultScanner(const ResultScanner&) = delete;
    ResultScanner& operator=(const ResultScanner&) = delete;

    void add(std::string_view bytes);
    // Reads what is left after the last line end; the scanner is done then.
    ResultFile finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole text at once, as the scanner reads it.
ResultFile parse_result_file(std::string_view contents);

// Reads the named file through the scanner, a piece at a time. Only a
// regular file is read (a FIFO or a device could keep the program waiting,
// a directory reads as nothing); false with errno set when it cannot be:
// EISDIR for a directory, EINVAL for anything else that is no regular file.
bool read_result_file(const std::string& name, ResultFile& file);
