// Reading the TIMED Test result files back: every report in a CSV or text
// result file, as the program appends them (DOS line ends, labels quoted in
// the CSV form, texts written unescaped, one to eight record sizes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int report_test_count = 5;

struct TimedRun {
    enum class Format { csv, text };
    Format format = Format::csv;
    int first_line = 0;  // 1-based line of the report's title in the file
    std::string lan_name, test_type, load_type, evaluator, comment;
    int64_t file_size = 0;  // bytes (the text form gives whole units only)
    std::vector<int64_t> record_sizes;  // bytes
    // seconds[test][column], test in the order of the five timed tests
    std::array<std::vector<double>, report_test_count> seconds;
    std::vector<double> record_totals;
    double total_time = 0;
};

struct ReportWarning {
    int line = 0;  // 1-based line where the report went wrong
    std::string message;
};

struct ResultFile {
    std::vector<TimedRun> runs;
    std::vector<ReportWarning> warnings;
};

// The labels of the five timed tests, in their order.
extern const std::array<const char*, report_test_count> report_test_labels;

// Parses every report in the text; reports of both forms may follow each
// other in one file (when the text and CSV result files are the same). A
// damaged or partly written report is skipped with a warning.
ResultFile parse_result_file(const std::string& contents);
