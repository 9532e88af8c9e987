// The TIMED Test as an operator meets it: key T on the main menu, the load
// type prompt, the series, the saving screen and the result files, in a real
// terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

// The rfind with position 0 is a prefix test, so only names that begin with TMP count. That
// matches the TMPXXXXX work file template in the setup below; a template with another start would
// slip past the tests that expect this list to be empty.
std::vector<std::string> work_files() {
    std::vector<std::string> names;
    for (const std::string& name : directory_entries()) {
        if (name.rfind("TMP", 0) == 0) names.push_back(name);
    }
    return names;
}

// A setup file of twelve lines in DOS form.
void write_setup(const std::vector<std::string>& values) {
    // The last value gets its CR LF too, and an empty value still takes a line of its own, so the
    // values after it keep their places.
    std::string text;
    for (const std::string& value : values) text += value + "\r\n";
    write_file("VEXBENCH.ARG", text);
}

// The lines of a DOS text file; false when a line feed comes without its
// carriage return.
bool dos_lines(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    size_t start = 0;
    // A line feed at the very start of a line has no character of that line before it, so end ==
    // start is refused first; this also keeps text[end - 1] in range at position 0. For "ab\r\n",
    // end is 3, "ab" is stored and start becomes 4.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end == start || text[end - 1] != '\r') return false;
        lines.push_back(text.substr(start, end - 1 - start));
    }
    // Text after the last line feed leaves start short of the size and fails. Empty text passes
    // with no lines, so callers check the count themselves.
    return start == text.size();
}

// True when the row holds, from `start`, `count` fields of whole seconds,
// each right-aligned in `width` characters with one decimal (and a comma in
// front of each when `comma`), and nothing after them.
bool seconds_fields(const std::string& row, size_t start, int count, size_t width, bool comma) {
    // The exact length rules out anything behind the last field: three fields of 12 from column 20
    // need 56 characters, eight of 6 with commas from 22 need 78.
    const size_t field = width + (comma ? 1 : 0);
    if (row.size() != start + field * static_cast<size_t>(count)) return false;
    for (int i = 0; i < count; ++i) {
        std::string text = row.substr(start + field * static_cast<size_t>(i), field);
        if (comma) {
            if (text[0] != ',') return false;
            text.erase(0, 1);
        }
        // At least one digit must stand before the ".0". In six characters, "   1.0" has its first
        // non-blank at 3 and passes, while "    .0" has it at 4, would need 7 and fails.
        const size_t digits = text.find_first_not_of(' ');
        if (digits == std::string::npos || text.size() < digits + 3) return false;
        if (text.compare(text.size() - 2, 2, ".0") != 0) return false;
        for (size_t k = digits; k < text.size() - 2; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
        }
    }
    return true;
}

// Starts a TIMED Test from the main menu and types the load type at the prompt.
void start_timed_test(TmuxStation& station, const std::string& load_type) {
    station.type("T");
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // to its own next wait.
    ASSERT_TRUE(station.wait_for(11, 10, "Type of network load: ")) << station.dump();
    EXPECT_EQ(station.from(2, 10), "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
    EXPECT_EQ(station.from(4, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(station.from(6, 10), "Please enter the type of network load being imposed");
    EXPECT_EQ(station.from(7, 10), "on the network at this time and then press ENTER.");
    EXPECT_EQ(station.from(9, 10), "Pressing ENTER starts the Timed Test.");
    station.type(load_type);
    // The prompt is 22 characters long from column 10, so the typed text begins at column 32. Its
    // echo is awaited before ENTER, so that the whole load type has arrived.
    ASSERT_TRUE(station.wait_for(11, 32, load_type)) << station.dump();
    station.press("Enter");
}

// No setup file is written here, so the sizes and file names checked below are the program's own
// defaults.
TEST(TimedTestEndToEnd, DefaultSetupRunsThreeSeriesAndAppendsBothReports) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    start_timed_test(station, "two loads");
    ASSERT_TRUE(station.wait_for(
        15, 10, "Timed test complete.  Press any key to return to main menu.", 120000))
        << station.dump();
    EXPECT_EQ(station.from(6, 10), "LAN Benchmark TIMED Test");
    EXPECT_EQ(station.from(8, 10), "Saving results");
    EXPECT_EQ(station.from(10, 10), "Text result file: VEXBENCH.TXT");
    EXPECT_EQ(station.from(12, 10), "CSV  result file: VEXBENCH.CSV");
    // The program is still waiting for a key here, so the work files must be gone before the
    // return to the main menu.
    EXPECT_TRUE(work_files().empty());
    station.press("Space");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    std::vector<std::string> text, csv;
    ASSERT_TRUE(dos_lines(read_file("VEXBENCH.TXT"), text));
    ASSERT_TRUE(dos_lines(read_file("VEXBENCH.CSV"), csv));
    ASSERT_EQ(text.size(), 21u);
    ASSERT_EQ(csv.size(), 21u);
    EXPECT_EQ(text[4], "Load Type: two loads");
    EXPECT_EQ(text[7], "File size:    1 Mbytes");
    EXPECT_EQ(text[9], "Record size (bytes):   512 bytes    4 Kbytes   16 Kbytes");
    EXPECT_EQ(text[14].substr(0, 20), "Random write       :");
    // The label fills columns 0 to 19, and one field follows for each of the three record sizes.
    // The times vary from run to run, so only their form is checked.
    EXPECT_TRUE(seconds_fields(text[14], 20, 3, 12, false)) << text[14];
    EXPECT_EQ(csv[7], "\"File size: \",1048576,\" bytes\"");
    EXPECT_EQ(csv[10], "\"Record size (bytes):\",   512,  4096, 16384");
    EXPECT_EQ(csv[18].substr(0, 22), "\"Total time         :\"");
    EXPECT_TRUE(seconds_fields(csv[18], 22, 1, 6, true)) << csv[18];
}

TEST(TimedTestEndToEnd, EightRecordSizesIntoOneSharedResultFileTwice) {
    ScopedTempDir dir;
    write_setup({"Eva", "Lab net", "", "64K  512  1K  2K  3K  4K  8K  12K  16K", "100K", "5",
                 "TMPXXXXX", "VEXBENCH.IDX", "VEXBENCH.DAT", "RESULTS.ALL", "RESULTS.ALL", "No"});
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    // The comma and the quotes test the CSV field: the report is expected to hold the text between
    // quotes with the inner ones as typed, not doubled.
    const std::string load_type = "copy, \"big\" files";
    // The second run must add to the file and not replace it, which makes 2 x 42 = 84 lines. Each
    // run has to end on the main menu, where the next one presses T.
    for (int run = 0; run < 2; ++run) {
        start_timed_test(station, load_type);
        ASSERT_TRUE(station.wait_for(15, 10, "Timed test complete.  ", 60000)) << station.dump();
        EXPECT_EQ(station.from(10, 10), "Text result file: RESULTS.ALL");
        EXPECT_EQ(station.from(12, 10), "CSV  result file: RESULTS.ALL");
        EXPECT_TRUE(work_files().empty());
        station.press("Enter");
        ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    }

    // Per run: the text report (21 lines), then the CSV report (21 lines).
    std::vector<std::string> lines;
    ASSERT_TRUE(dos_lines(read_file("RESULTS.ALL"), lines));
    ASSERT_EQ(lines.size(), 84u);
    for (size_t report = 0; report < 84; report += 42) {
        const std::vector<std::string> t(lines.begin() + report, lines.begin() + report + 21);
        const std::vector<std::string> c(lines.begin() + report + 21, lines.begin() + report + 42);
        EXPECT_EQ(t[0], "====  QUORVEX Labs LAN Benchmark Program V2.00  ====");
        EXPECT_EQ(t[2], "LAN  Name: Lab net");
        EXPECT_EQ(t[4], "Load Type: " + load_type);
        EXPECT_EQ(t[5], "Evaluator: Eva");
        EXPECT_EQ(t[6], "Comment  : ");
        EXPECT_EQ(t[7], "File size:   64 Kbytes");
        EXPECT_EQ(t[9],
                  "Record size (bytes):   512 bytes    1 Kbytes    2 Kbytes    3 Kbytes"
                  "    4 Kbytes    8 Kbytes   12 Kbytes   16 Kbytes");
        for (int r = 10; r <= 15; ++r) {
            // 20 characters of label and eight fields of 12 make 116.
            EXPECT_EQ(t[static_cast<size_t>(r)].size(), 116u);
            EXPECT_TRUE(seconds_fields(t[static_cast<size_t>(r)], 20, 8, 12, false))
                << t[static_cast<size_t>(r)];
        }
        EXPECT_EQ(t[16], "");
        EXPECT_EQ(t[17].substr(0, 21), "Total test time    : ");
        EXPECT_EQ(c[0], "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"");
        EXPECT_EQ(c[4], "\"Load Type: \",\"" + load_type + "\"");
        EXPECT_EQ(c[6], "\"Comment  : \",\"\"");
        EXPECT_EQ(c[7], "\"File size: \",65536,\" bytes\"");
        EXPECT_EQ(
            c[10],
            "\"Record size (bytes):\",   512,  1024,  2048,  3072,  4096,  8192, 12288, 16384");
        for (int r = 11; r <= 16; ++r) {
            EXPECT_TRUE(seconds_fields(c[static_cast<size_t>(r)], 22, 8, 6, true))
                << c[static_cast<size_t>(r)];
        }
        EXPECT_EQ(c[20], "");
    }
}

// A work file that cannot be made: the first series screen stays with the
// message, the error pause, and after a key the main menu; nothing saved.
TEST(TimedTestEndToEnd, WorkFileInAMissingDirectoryStopsAtTheFirstSeries) {
    ScopedTempDir dir;
    // The directory nodir is never made, so opening the work file fails. The name is given in
    // small letters and expected in capitals on the screen.
    write_setup({"Eva", "Lab net", "", "64K  512  4K", "100K", "5", "nodir/tmpxxxxxx",
                 "VEXBENCH.IDX", "VEXBENCH.DAT", "VEXBENCH.TXT", "VEXBENCH.CSV", "Yes"});
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    start_timed_test(station, "none");

    ASSERT_TRUE(station.wait_for(20, 10, "Error occurred.  Press any key to return to main menu."))
        << station.dump();
    EXPECT_EQ(station.from(6, 10), "Type of load  : none");
    EXPECT_EQ(station.from(7, 10), "LAN under test: Lab net");
    const std::string name_line = station.from(8, 10);
    // The label takes 13 characters and the name 15. "NODIR/TMP" ends at 22, and from there the
    // six x's of the template must have become digits.
    EXPECT_EQ(name_line.size(), 13u + 15u) << station.dump();
    EXPECT_EQ(name_line.substr(0, 22), "File   name: NODIR/TMP");
    EXPECT_EQ(name_line.find_first_not_of("0123456789", 22), std::string::npos) << name_line;
    EXPECT_EQ(station.from(9, 10), "File   size:   64 Kbytes");
    EXPECT_EQ(station.from(10, 10), "Record size:  512 bytes");
    // Column 23 is where the name starts behind its 13-character label, so the message must name
    // the very file shown above, whatever digits it got.
    EXPECT_EQ(station.from(12, 10), "Cannot open workfile: " + station.from(8, 23));
    station.press("Space");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();
    std::vector<std::string> files;
    for (const std::string& name : directory_entries()) {
        if (name[0] != '.') files.push_back(name);  // the terminal's own settings
    }
    // No report; the precise file keeps the run, which timed nothing.
    EXPECT_EQ(files, (std::vector<std::string>{"VEXBENCH.ARG", "VEXBENCH.JSONL"}));
    EXPECT_NE(read_file("VEXBENCH.JSONL").find("\"terminated\":true"), std::string::npos);
}

}  // namespace
