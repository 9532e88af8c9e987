/*
 * Checks the text and CSV reports of a TIMED Test byte for byte: rows with simple made-up times go
 * through save_text_results and save_csv_results, and the files are compared with whole expected
 * reports. The fixture holds the rows and the file size that both saves share, so a test changes
 * only what it is about. Other tests cover appending, one file for both reports, files that do not
 * open, injected write and close failures, and a lock held by another handle or process. The text
 * report is saved before the CSV report, an order on which the one-file test and the counted
 * faults rely.
 */
#include "timed/result_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/text.h"
#include "platform/text_file.h"
#include "setup/setup_table.h"
#include "timed/timed_fixtures.h"

namespace {

// Lines in DOS form: each one ended by carriage return and line feed.
std::string dos(const std::vector<std::string>& lines) {
    std::string text;
    // An empty entry gives a bare line end, so the closing "" entries of the expected reports
    // stand for blank lines.
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Gives the five times first, first + 2 ... first + 8, so the total is 5 * first + 20: 25 for 1,
// 75 for 11, 125 for 21.
TimedTestRow make_row(int32_t record_size, double first) {
    TimedTestRow row;
    reset_row(row, record_size);
    row.total = 0.0;
    for (int i = 0; i < 5; ++i) {
        row.times[i] = first + 2 * i;
        row.total += row.times[i];
    }
    return row;
}

class ResultFilesTest : public TimedStationTest {
  protected:
    // Drops both results; tests that care whether a save succeeded call the two functions
    // themselves.
    void save_both(const char* load_type = "LAN load") {
        save_text_results(rows.data(), static_cast<int>(rows.size()), file_size_, load_type,
                          total());
        save_csv_results(rows.data(), static_cast<int>(rows.size()), file_size_, load_type,
                         total());
    }
    // The default rows add up to 25 + 75 + 125 = 225, the "Total test time" of the expected
    // reports.
    double total() const {
        double sum = 0.0;
        for (const TimedTestRow& row : rows) sum = row.total + sum;
        return sum;
    }
    // Keys '0', '1' and '2' end up as the evaluator, LAN name and comment of a report, '9' and 'A'
    // as the text and CSV file names. The hook reset undoes them before the next test.
    void set(char key, const char* value) { copy_text(setup_value(key), setup_value_room, value); }
    // The fifteen times are the odd numbers from 1 to 29, each once, so a swapped row or column
    // shows up in the comparison.
    std::vector<TimedTestRow> rows = {make_row(512, 1), make_row(4096, 11), make_row(16384, 21)};
    int32_t file_size_ = 1048576;
};

// The text report scales its sizes: 1048576 becomes 1 Mbytes and 4096 becomes 4 Kbytes, while 512
// stays in bytes. Each record size has a column 12 characters wide.
const std::string default_text = dos({
    "====  QUORVEX Labs LAN Benchmark Program V2.00  ====",
    "",
    "LAN  Name: Unspecified",
    "Test Type: LAN Benchmark TIMED Test",
    "Load Type: LAN load",
    "Evaluator: Unspecified",
    "Comment  : ",
    "File size:    1 Mbytes",
    "",
    "Record size (bytes):   512 bytes    4 Kbytes   16 Kbytes",
    "Append to file     :         1.0        11.0        21.0",
    "Sequential read    :         3.0        13.0        23.0",
    "Sequential write   :         5.0        15.0        25.0",
    "Random read        :         7.0        17.0        27.0",
    "Random write       :         9.0        19.0        29.0",
    "  Total            :        25.0        75.0       125.0",
    "",
    "Total test time    :  225.0 seconds",
    "",
    "",
    "",
});

// The CSV report keeps sizes in plain bytes and pads its figures to 6 characters, so 512 has three
// blanks before it and 16384 one.
const std::string default_csv = dos({
    "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"",
    "",
    "\"LAN  Name: \",\"Unspecified\"",
    "\"Test Type: \",\"LAN Benchmark TIMED Test\"",
    "\"Load Type: \",\"LAN load\"",
    "\"Evaluator: \",\"Unspecified\"",
    "\"Comment  : \",\"\"",
    "\"File size: \",1048576,\" bytes\"",
    "",
    "",
    "\"Record size (bytes):\",   512,  4096, 16384",
    "\"Append to file     :\",   1.0,  11.0,  21.0",
    "\"Sequential read    :\",   3.0,  13.0,  23.0",
    "\"Sequential write   :\",   5.0,  15.0,  25.0",
    "\"Random read        :\",   7.0,  17.0,  27.0",
    "\"Random write       :\",   9.0,  19.0,  29.0",
    "\"  Record totals    :\",  25.0,  75.0, 125.0",
    "",
    "\"Total time         :\", 225.0",
    "",
    "",
});

TEST_F(ResultFilesTest, DefaultSetupGivesBothReportsByteForByte) {
    save_both();
    EXPECT_EQ(read_file("VEXBENCH.TXT"), default_text);
    EXPECT_EQ(read_file("VEXBENCH.CSV"), default_csv);
    EXPECT_EQ(screen->trimmed_from(10, 0), "          Text result file: VEXBENCH.TXT");
    EXPECT_EQ(screen->trimmed_from(12, 0), "          CSV  result file: VEXBENCH.CSV");
}

TEST_F(ResultFilesTest, SetupValuesAndLoadTypeAreWrittenAsTheyAre) {
    set('0', "Ann \"the tester\", QA");
    set('1', "Ethernet, 10 Mbit");
    set('2', "after \"upgrade\"");
    // 65536 is shown as 64 Kbytes, but the record size of 1000, no whole number of Kbytes, stays
    // in bytes. The times start at 0, which gives 0, 2, 4, 6, 8 and a total of 20.
    file_size_ = 65536;
    rows = {make_row(1000, 0)};
    save_both("Load, \"heavy\"");
    EXPECT_EQ(read_file("VEXBENCH.TXT"), dos({
                                             "====  QUORVEX Labs LAN Benchmark Program V2.00  ====",
                                             "",
                                             "LAN  Name: Ethernet, 10 Mbit",
                                             "Test Type: LAN Benchmark TIMED Test",
                                             "Load Type: Load, \"heavy\"",
                                             "Evaluator: Ann \"the tester\", QA",
                                             "Comment  : after \"upgrade\"",
                                             "File size:   64 Kbytes",
                                             "",
                                             "Record size (bytes):  1000 bytes",
                                             "Append to file     :         0.0",
                                             "Sequential read    :         2.0",
                                             "Sequential write   :         4.0",
                                             "Random read        :         6.0",
                                             "Random write       :         8.0",
                                             "  Total            :        20.0",
                                             "",
                                             "Total test time    :   20.0 seconds",
                                             "",
                                             "",
                                             "",
                                         }));
    // Quotes inside a value go into the CSV fields as they are, not doubled.
    EXPECT_EQ(read_file("VEXBENCH.CSV"),
              dos({
                  "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"",
                  "",
                  "\"LAN  Name: \",\"Ethernet, 10 Mbit\"",
                  "\"Test Type: \",\"LAN Benchmark TIMED Test\"",
                  "\"Load Type: \",\"Load, \"heavy\"\"",
                  "\"Evaluator: \",\"Ann \"the tester\", QA\"",
                  "\"Comment  : \",\"after \"upgrade\"\"",
                  "\"File size: \",65536,\" bytes\"",
                  "",
                  "",
                  "\"Record size (bytes):\",  1000",
                  "\"Append to file     :\",   0.0",
                  "\"Sequential read    :\",   2.0",
                  "\"Sequential write   :\",   4.0",
                  "\"Random read        :\",   6.0",
                  "\"Random write       :\",   8.0",
                  "\"  Record totals    :\",  20.0",
                  "",
                  "\"Total time         :\",  20.0",
                  "",
                  "",
              }));
}

TEST_F(ResultFilesTest, EightRecordSizesGiveFullWidthRows) {
    rows.clear();
    // The sizes run from 512 to 16384 for i = 0 to 5 and begin again at 512 and 1024. The totals
    // are 520 + 5 * i, from 520 to 555.
    for (int i = 0; i < 8; ++i) rows.push_back(make_row(512 << (i % 6), 100 + i));
    save_both();
    const std::string text = read_file("VEXBENCH.TXT");
    const std::string csv = read_file("VEXBENCH.CSV");
    for (const char* label : {"Record size (bytes):", "Append to file     :",
                              "Random write       :", "  Total            :"}) {
        // The line end put before the label ties the match to the start of a line; start + 2 then
        // skips it.
        const size_t start = text.find(std::string("\r\n") + label);
        ASSERT_NE(start, std::string::npos) << label;
        // A label of 20 characters and eight columns of 12 make 116.
        EXPECT_EQ(text.find("\r\n", start + 2) - (start + 2), 116u) << label;
    }
    EXPECT_NE(text.find("Record size (bytes):   512 bytes    1 Kbytes    2 Kbytes    4 Kbytes"
                        "    8 Kbytes   16 Kbytes   512 bytes    1 Kbytes\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n  Total            :       520.0       525.0       530.0       535.0"
                        "       540.0       545.0       550.0       555.0\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\r\n\"Record size (bytes):\",   512,  1024,  2048,  4096,  8192, 16384,"
                       "   512,  1024\r\n"),
              std::string::npos);
    // The eight totals add up to 8 * 520 + 5 * 28 = 4300. "4300.0" fills its 6 characters, so no
    // blank follows the comma.
    EXPECT_NE(csv.find("\r\n\"Total time         :\",4300.0\r\n\r\n\r\n"), std::string::npos);
}

TEST_F(ResultFilesTest, TwoRunsAppendTwoWholeReports) {
    save_both();
    save_both();
    EXPECT_EQ(read_file("VEXBENCH.TXT"), default_text + default_text);
    EXPECT_EQ(read_file("VEXBENCH.CSV"), default_csv + default_csv);
}

TEST_F(ResultFilesTest, AppendingKeepsWhatIsThereAndDropsAFinalCtrlZ) {
    // The last byte is Ctrl-Z, the DOS end-of-file mark. Left in place, it would stand between the
    // old text and the new report, and programs that stop at it would not see the report.
    write_file("VEXBENCH.TXT", "older\r\n\x1a");
    save_text_results(rows.data(), 3, file_size_, "LAN load", total());
    EXPECT_EQ(read_file("VEXBENCH.TXT"), "older\r\n" + default_text);
}

TEST_F(ResultFilesTest, OneFileForBothGetsTheTextReportThenTheCsvReport) {
    set('9', "RESULTS.ALL");
    set('A', "RESULTS.ALL");
    save_both();
    EXPECT_EQ(read_file("RESULTS.ALL"), default_text + default_csv);
}

TEST_F(ResultFilesTest, AFileThatDoesNotOpenIsSkippedWithoutALine) {
    set('9', "NODIR/VEXBENCH.TXT");
    // The directory NODIR does not exist, so the open fails. That counts as no error: the result
    // is 0 and row 10 of the screen stays blank.
    EXPECT_EQ(save_text_results(rows.data(), 3, file_size_, "LAN load", total()), 0);
    EXPECT_EQ(save_csv_results(rows.data(), 3, file_size_, "LAN load", total()), 0);
    EXPECT_EQ(screen->trimmed_from(10, 0), "");
    // Read from column 10, so the ten leading blanks seen in the other tests are missing here.
    EXPECT_EQ(screen->trimmed_from(12, 10), "CSV  result file: VEXBENCH.CSV");
    EXPECT_EQ(read_file("VEXBENCH.CSV"), default_csv);
    // The failed save has left nothing behind, neither the directory nor a file under another
    // name.
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"VEXBENCH.CSV"});
}

// A report that opened but did not reach its file whole is not passed over:
// its row of the saving screen names the file in place of the file's line,
// and the save reports it. A lost write leaves the file as it was; a failed
// commit or close may leave the report in the file, but not on the server.
TEST_F(ResultFilesTest, AReportThatDidNotReachItsFileIsNamed) {
    // The calls are counted across both saves, so the first write or close belongs to the text
    // report and the second to the CSV report. In each case the other report has to come through
    // untouched.
    const struct {
        const char* what;
        FileOpKind kind;
        long fail_at;  // among the calls of that kind during both saves
        bool text_lost, csv_lost;
    } cases[] = {
        {"text report's write", op_text_write, 1, true, false},
        {"CSV report's write", op_text_write, 2, false, true},
        {"text report's close", op_close, 1, true, false},
        {"CSV report's close", op_close, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from known files and a blank screen, since reports append and the
        // lines of the round before would still be showing.
        write_file("VEXBENCH.TXT", "earlier\r\n");
        write_file("VEXBENCH.CSV", "earlier\r\n");
        clear_window(0, 0, 24, 79);
        inject_faults(FaultPlan{c.kind, c.fail_at, false, EIO});
        const int16_t text = save_text_results(rows.data(), 3, file_size_, "LAN load", total());
        const int16_t csv = save_csv_results(rows.data(), 3, file_size_, "LAN load", total());
        // Shows that the planned fault really struck, and only once.
        EXPECT_EQ(injected_failures(), 1);
        clear_faults();
        EXPECT_EQ(text, c.text_lost ? 1 : 0);
        EXPECT_EQ(csv, c.csv_lost ? 1 : 0);
        EXPECT_EQ(screen->trimmed_from(10, 0), c.text_lost
                                                   ? "          Cannot write: VEXBENCH.TXT"
                                                   : "          Text result file: VEXBENCH.TXT");
        EXPECT_EQ(screen->trimmed_from(12, 0), c.csv_lost
                                                   ? "          Cannot write: VEXBENCH.CSV"
                                                   : "          CSV  result file: VEXBENCH.CSV");
        // Only a lost write leaves "earlier" alone in the file. After a failed close the save
        // still returns 1, yet the whole report follows the earlier text.
        const bool write_lost = c.kind == op_text_write;
        EXPECT_EQ(read_file("VEXBENCH.TXT"),
                  c.text_lost && write_lost ? "earlier\r\n" : "earlier\r\n" + default_text);
        EXPECT_EQ(read_file("VEXBENCH.CSV"),
                  c.csv_lost && write_lost ? "earlier\r\n" : "earlier\r\n" + default_csv);
    }
}

// A station that cannot have the lock within its retries still appends its
// report: the results are not lost. (The test clock makes the waits instant.)
TEST_F(ResultFilesTest, ReportIsAppendedEvenWhenTheLockStaysRefused) {
    // Opened with deny_none, so that the lock and not the open stands in the report's way. This
    // also creates the file empty, so the report is all it holds afterwards.
    const FileHandle other =
        open_file("VEXBENCH.TXT", open_read_write | open_create, Sharing::deny_none);
    ASSERT_NE(other, -1);
    // lock_region is given only a length, so the position set here decides where the locked region
    // begins. The same seek comes before the unlock, to name the same region.
    seek_to(other, 0);
    ASSERT_EQ(lock_region(other, INT32_MAX), 0);
    save_text_results(rows.data(), 3, file_size_, "LAN load", total());
    EXPECT_EQ(read_file("VEXBENCH.TXT"), default_text);
    seek_to(other, 0);
    unlock_region(other, INT32_MAX);
    close_file(other);
}

// Another station is appending under its lock: this station's report waits
// for it and follows it whole.
TEST_F(ResultFilesTest, ReportWaitsForAnotherStationsAppend) {
    set_clock(nullptr);  // real one-second waits between the lock requests
    // Made empty beforehand, so that the final comparison sees just the two reports.
    write_file("VEXBENCH.TXT", "");
    TextFile* other = text_open("VEXBENCH.TXT", TextMode::append);
    ASSERT_NE(other, nullptr);
    seek_to(text_descriptor(other), 0);
    // The lock has to be held before the fork; otherwise the child could append first.
    ASSERT_EQ(lock_region(text_descriptor(other), INT32_MAX), 0);

    // The child plays the other station, with its own copy of the rows and the setup.
    const pid_t station = fork();
    ASSERT_NE(station, -1);
    if (station == 0) {
        save_text_results(rows.data(), 3, file_size_, "LAN load", total());
        // _exit skips the destructors and the rest of the test run; a normal return would have the
        // child remove the temporary directory that the parent still uses.
        _exit(0);
    }
    // Longer than one wait: the child is refused at about 0 and 1 seconds and gets the lock at
    // about 2, after the release.
    usleep(1500 * 1000);  // the other station is still writing its report
    text_write(other, "other station's report\n");
    // The write has moved the position, so it goes back to 0 for the unlock to cover what was
    // locked.
    seek_to(text_descriptor(other), 0);
    unlock_region(text_descriptor(other), INT32_MAX);
    text_close(other);

    int status = 0;
    // The file is read only after the child has ended, when its report is complete.
    ASSERT_EQ(waitpid(station, &status, 0), station);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("VEXBENCH.TXT"), "other station's report\r\n" + default_text);
}

TEST_F(ResultFilesTest, BellRingsFiveTimesAndShowsNothing) {
    ring_bell();
    EXPECT_EQ(screen->bells(), 5);
    // 25 line ends and nothing else are the 25 rows of an empty screen.
    EXPECT_EQ(screen->screen_text(), std::string(25, '\n'));
}

}  // namespace
