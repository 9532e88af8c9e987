#include "timed/result_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "console/console.h"
#include "platform/cache_mode.h"
#include "platform/clock.h"
#include "platform/latin1_text.h"
#include "platform/text_file.h"
#include "results/precise_results.h"
#include "results/record_json.h"
#include "setup/sizes.h"

namespace {

// A report is built whole before the file is touched. The largest one (eight
// record sizes and 79-character values) stays well under 2 KiB.
class ReportText {
  public:
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (length_ >= sizeof text_ - 1) return;
        va_list arguments;
        va_start(arguments, format);
        const int written =
            std::vsnprintf(text_ + length_, sizeof text_ - length_, format, arguments);
        va_end(arguments);
        if (written > 0) {
            length_ += static_cast<size_t>(written);
            if (length_ > sizeof text_ - 1) length_ = sizeof text_ - 1;
        }
    }
    const char* text() const { return text_; }
    size_t length() const { return length_; }

  private:
    char text_[8192] = {};
    size_t length_ = 0;
};

// Appends the report to the named file, whole, under the file's lock (a
// file that does not open is skipped without a word), and shows the file's
// name on its row of the saving screen, or "Cannot write: " and the name
// when the report did not reach it whole. 1 then, else 0.
int16_t append_report(const char* name, int16_t screen_row, const char* screen_label,
                      const char* what, const ReportText& report, ActionOutcome& outcome) {
    // An emptied item is the operator's way to skip a report: nothing is
    // tried, nothing is missed.
    if (name[0] == '\0') return 0;
    const WrittenFile tried{what, name, Written::whole, ""};
    TextFile* file = text_open(name, TextMode::append);
    if (file == nullptr) {
        outcome.add_file(tried, Written::not_opened, errno);
        return 0;
    }
    // The name is on the screen while the station may wait for the lock.
    show_pair_at(screen_row, 10, screen_label, name);
    if (text_append_whole(file, report.text(), report.length(), LineEnds::dos)) {
        outcome.add_file(tried, Written::whole, 0);
        return 0;
    }
    outcome.add_file(tried, Written::not_whole, errno);
    clear_window(screen_row, 10, screen_row, 79);
    show_message(outcome, screen_row, 10, "Cannot write: ", name);
    return 1;
}

}  // namespace

int16_t save_text_results(const TimedResults& run, const SetupValues& setup,
                          ActionOutcome& outcome) {
    const TimedTestRow* rows = run.rows;
    const int count = run.count;
    char size_text[size_text_room];
    ReportText report;
    report.add("%s\n\n", title_line);
    report.add("LAN  Name: %s\n", setup.lan_name);
    report.add("Test Type: %s\n", timed_test_subtitle);
    report.add("Load Type: %s\n", run.load_type);
    report.add("Evaluator: %s\n", setup.evaluator);
    report.add("Comment  : %s\n", setup.comment);
    report.add("File size: %s\n\n", format_size(run.file_size, size_text));
    report.add("%-19s:", "Record size (bytes)");
    for (int r = 0; r < count; ++r) report.add("%12s", format_size(rows[r].record_size, size_text));
    for (int t = 0; t < timed_test_count; ++t) {
        report.add("\n%-19s:", timed_test_labels[t]);
        for (int r = 0; r < count; ++r) report.add("%12.1f", rows[r].times[t]);
    }
    report.add("\n%-19s:", "  Total");
    for (int r = 0; r < count; ++r) report.add("%12.1f", rows[r].total);
    report.add("\n\n%-19s: %6.1f seconds\n\n\n\n", "Total test time", run.total_test_time);

    const size_t tried = outcome.files.size();
    const int16_t result = append_report(setup.text_result_file, 10,
                                         "Text result file: ", "text report", report, outcome);
    if (outcome.files.size() > tried && outcome.files.back().written == Written::whole)
        outcome.report.assign(report.text(), report.length());
    return result;
}

int16_t save_csv_results(const TimedResults& run, const SetupValues& setup,
                         ActionOutcome& outcome) {
    const TimedTestRow* rows = run.rows;
    const int count = run.count;
    ReportText report;
    report.add("\"%s\"\n\n", title_line);
    report.add("\"LAN  Name: \",\"%s\"\n", setup.lan_name);
    report.add("\"Test Type: \",\"%s\"\n", timed_test_subtitle);
    report.add("\"Load Type: \",\"%s\"\n", run.load_type);
    report.add("\"Evaluator: \",\"%s\"\n", setup.evaluator);
    report.add("\"Comment  : \",\"%s\"\n", setup.comment);
    report.add("\"File size: \",%ld,\" bytes\"\n\n", static_cast<long>(run.file_size));
    report.add("\n\"%-19s:\"", "Record size (bytes)");
    for (int r = 0; r < count; ++r) report.add(",%6ld", static_cast<long>(rows[r].record_size));
    for (int t = 0; t < timed_test_count; ++t) {
        report.add("\n\"%-19s:\"", timed_test_labels[t]);
        for (int r = 0; r < count; ++r) report.add(",%6.1f", rows[r].times[t]);
    }
    report.add("\n\"%-19s:\"", "  Record totals");
    for (int r = 0; r < count; ++r) report.add(",%6.1f", rows[r].total);
    report.add("\n\n\"%-19s:\",%6.1f\n\n\n", "Total time", run.total_test_time);

    return append_report(setup.csv_result_file, 12, "CSV  result file: ", "CSV report", report,
                         outcome);
}

namespace {

nlohmann::json test_entry(const TimedTestRow& row, int test) {
    const TestFigures& figures = row.figures[test];
    const int64_t bytes = figures.transfers * row.record_size;
    return nlohmann::json{
        {"test", timed_test_record_names[test]},
        {"record_size", row.record_size},
        {"seconds", row.times[test]},
        {"ns", figures.ns},
        {"bytes", bytes},
        {"mb_per_s", megabytes_per_second(bytes, figures.ns)},
        {"ops_per_s", per_second(figures.transfers, figures.ns)},
        {"latency_ns", latency_json(figures.latency)},
    };
}

}  // namespace

int16_t save_precise_results(const TimedResults& run, const SetupValues& setup,
                             ActionOutcome& outcome) {
    const TimedTestRow* rows = run.rows;
    const int count = run.count;
    // The first test's start; a run whose first series could not open its
    // work file timed nothing and is stamped now.
    const int32_t start_time =
        count > 0 && rows[0].times[0] >= 0.0 ? rows[0].figures[0].start : calendar_time();
    nlohmann::json tests = nlohmann::json::array();
    for (int r = 0; r < count; ++r) {
        for (int t = 0; t < timed_test_count; ++t) {
            // A test that was not timed (terminated, or never reached) keeps
            // its -1.0 and has no figures.
            if (rows[r].times[t] >= 0.0) tests.push_back(test_entry(rows[r], t));
        }
    }
    // From the action's start (the question for the type of load
    // included) to now.
    const RecordSpan span{outcome.started, time_mark_now()};
    nlohmann::json record =
        record_start("timed", start_time, setup, span, setup.work_file_template, cache_mode());
    record["timed"] = {
        {"load_type", utf8_of_latin1(run.load_type)},
        {"file_size", run.file_size},
        {"terminated", run.terminated},
        {"tests", tests},
    };
    const size_t tried = outcome.files.size();
    append_record(outcome, record, setup.csv_result_file);
    const bool lost =
        outcome.files.size() > tried && outcome.files.back().written == Written::not_whole;
    return lost ? 1 : 0;
}

void ring_bell() {
    for (int i = 0; i < 5; ++i) print_formatted("%c", 7);
}
