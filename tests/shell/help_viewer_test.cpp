// The help viewer: which file it finds, how it pages, and the help text that
// ships with the program.
#include "shell/help_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/console_device.h"
#include "platform/program_path.h"
#include "support/test_support.h"

namespace {

// expect_pages looks for these at column 7 of row 23. The second is expected on the final page
// alone, so a viewer that misjudges the end of the file fails on the prompt as well as on the page
// count.
const char* const next_page_prompt = "==> Press any key for next page.";
const char* const last_page_prompt = "==> Press any key to see main menu.";

// What the screen showed each time the viewer waited for a key, and how it
// answers: one code, or a whole function key (0 and its scan code).
struct Waits {
    // Static because capture is installed without an object. The list therefore outlives a test,
    // and the fixture's constructor has to empty it.
    static std::vector<std::vector<std::string>> screens;
    static int answer;
    static bool answer_with_function_key;

    // Installed as the console's on_empty hook. The rows are copied before the answer goes back,
    // so each stored screen still has its prompt on it.
    static int capture(MemoryConsole& console) {
        std::vector<std::string> rows;
        for (int r = 0; r < screen_rows; ++r) rows.push_back(console.row_text(r));
        screens.push_back(rows);
        // The screen is stored first, so the 201st wait is the earliest to get this answer.
        if (screens.size() > 200) return key::end_of_input;  // a viewer that never ends
        if (answer_with_function_key) {
            // The viewer receives key::extended as the answer and finds the scan code in the queue
            // for its next read. If it leaves the code there, that code answers a later wait.
            console.push_key(key::f1);
            return key::extended;
        }
        return answer;
    }
};
std::vector<std::vector<std::string>> Waits::screens;
int Waits::answer = ' ';
bool Waits::answer_with_function_key = false;

// Strips spaces at the end only. Leading spaces stay, so a test can check the starting column by
// putting that many spaces before the expected text.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The last line gets its CR LF too; a case that needs an unfinished last line appends it to the
// result by hand.
std::string lines_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// Takes the left side by value, so the operand itself stays unchanged. The right side needs its
// type spelled out, as in std::vector<std::string>{"\f"}, because a bare braced list cannot be an
// operand.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A separate void function because ASSERT_EQ returns from the function it stands in, which a
// constructor does not allow. A failure is recorded, but the constructor carries on.
void make_directory(const std::string& name) {
    ASSERT_EQ(mkdir(name.c_str(), 0777), 0) << name;
}

class HelpViewerTest : public StationTest {
  protected:
    HelpViewerTest() {
        Waits::screens.clear();
        Waits::answer = ' ';
        Waits::answer_with_function_key = false;
        screen->on_empty = &Waits::capture;
        // The program's own directories, inside this test's directory, so
        // that no copy installed on the machine is found by accident.
        make_directory("bin");
        // The parent has to come first: mkdir creates one level at a time.
        make_directory("share");
        make_directory("share/vexbench");
        make_directory("data");
        // The names above are relative and these paths start from dir.path(), so the base class
        // must already have made the test's directory the current one. Both strings are members so
        // that the pointers passed on stay valid for the whole test.
        program_dir = dir.path() + "/bin";
        installed_dir = dir.path() + "/data";
        set_program_directory_override(program_dir.c_str());
        set_installed_help_directory(installed_dir.c_str());
    }
    ~HelpViewerTest() override {
        // This body runs before the two strings are destroyed, so the overrides are withdrawn
        // while their text still exists.
        set_program_directory_override(nullptr);
        set_installed_help_directory(nullptr);
    }

    // The page rows 4 to 22 from column 10 of one wait's screen; rows at the
    // end that are blank are left off.
    static std::vector<std::string> page_lines(const std::vector<std::string>& rows) {
        std::vector<std::string> lines;
        // Rows 4 to 22 are 19 rows, one more than the 18 lines of a full page, so a line too many
        // shows up as a difference. Because blank rows at the end are dropped, expected pages must
        // not end in empty lines.
        for (int r = 4; r <= 22; ++r) lines.push_back(trimmed(rows[r].substr(10)));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    // Checks that the viewer showed exactly these pages, each with its prompt.
    static void expect_pages(const std::vector<std::vector<std::string>>& pages) {
        // Stops here on a wrong count, which keeps the index into screens below within range. Only
        // this function ends; the calling test goes on.
        ASSERT_EQ(Waits::screens.size(), pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            const auto& rows = Waits::screens[p];
            EXPECT_EQ(trimmed(rows[2]), std::string(10, ' ') + title_line);
            EXPECT_EQ(page_lines(rows), pages[p]);
            const bool last = p + 1 == pages.size();
            EXPECT_EQ(trimmed(rows[23]),
                      std::string(7, ' ') + (last ? last_page_prompt : next_page_prompt));
        }
    }

    std::string program_dir, installed_dir;
};

TEST_F(HelpViewerTest, EmptyFileShowsOneEmptyPageWithTheMainMenuPrompt) {
    // The inner braces below stand for one page without lines, not for no pages, so exactly one
    // wait is demanded.
    write_file(help_file_name, "");
    show_help();
    expect_pages({{}});
}

// 40 lines fall into 18 + 18 + 4. A line that starts with a form feed ends its page and is not
// shown, so two in a row leave an empty page between them. After 18 lines the page is already
// full, and the form feed is read as the first line of the next page, which stays empty. With 17
// lines the 18th read meets the end, so no further page follows.
TEST_F(HelpViewerTest, PagesHoldEighteenLinesAndBreakAtFormFeeds) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::vector<std::string>> pages;
    } cases[] = {
        {"40 lines",
         lines_text(numbered(1, 40)),
         {numbered(1, 18), numbered(19, 36), numbered(37, 40)}},
        // The end counts as met only when a read goes past it: after two full
        // pages nothing has tried yet, so an empty last page follows.
        {"exactly 36 lines", lines_text(numbered(1, 36)), {numbered(1, 18), numbered(19, 36), {}}},
        {"17 lines", lines_text(numbered(1, 17)), {numbered(1, 17)}},
        {"page break after line 5",
         lines_text(numbered(1, 5) + std::vector<std::string>{"\f"} + numbered(6, 9)),
         {numbered(1, 5), numbered(6, 9)}},
        {"two page breaks in a row",
         lines_text(numbered(1, 3) + std::vector<std::string>{"\f", "\f"} + numbered(4, 5)),
         {numbered(1, 3), {}, numbered(4, 5)}},
        {"a page break line with text behind the form feed",
         lines_text({"one", "\fnot shown", "two"}),
         {{"one"}, {"two"}}},
        {"a form feed inside a line is shown", lines_text({"a\fb", "c"}), {{"a\fb", "c"}}},
        {"page break after a full page",
         lines_text(numbered(1, 18) + std::vector<std::string>{"\f"} + numbered(19, 20)),
         {numbered(1, 18), {}, numbered(19, 20)}},
        {"empty lines keep their rows",
         lines_text({"top", "", "", "bottom"}),
         {{"top", "", "", "bottom"}}},
        // A last line without its line end: reading it met the end already.
        {"18 lines, the last without a line end",
         lines_text(numbered(1, 17)) + "line 18",
         {numbered(1, 18)}},
        {"bare line feeds", "first\nsecond\n", {{"first", "second"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clears the list once per test, not per case; without this the pages of
        // earlier cases would be counted again.
        Waits::screens.clear();
        write_file(help_file_name, c.file);
        show_help();
        expect_pages(c.pages);
        EXPECT_EQ(screen->keys_left(), 0u);
    }
}

TEST_F(HelpViewerTest, LongLineIsShownAsTwoPieces) {
    // The 300 characters change letter exactly where the viewer cuts the line, after 255, so each
    // piece can be told apart on the screen.
    const std::string first(255, 'a'), rest(45, 'b');
    write_file(help_file_name, lines_text({first + rest, "next"}));
    show_help();
    ASSERT_EQ(Waits::screens.size(), 1u);
    const auto& rows = Waits::screens[0];
    // The first piece, 255 characters, runs from column 10 to the edge and
    // the console wraps it on to column 24 of row 7 (70 + 80 + 80 + 25). The
    // second piece is placed on the next row over it, and the line after it
    // on the row after that.
    EXPECT_EQ(rows[4].substr(10), std::string(70, 'a'));
    // The 45 b's cover columns 10 to 54; columns 55 to 79 keep 25 a's of the wrapped first piece.
    EXPECT_EQ(rows[5].substr(10, 45), rest);
    EXPECT_EQ(rows[5].substr(55), std::string(25, 'a'));
    // Only four columns are compared, since the rest of this row still holds a's from the wrap.
    EXPECT_EQ(rows[6].substr(10, 4), "next");
    EXPECT_EQ(rows[7].substr(0, 26), std::string(25, 'a') + " ");
}

TEST_F(HelpViewerTest, EveryPageWaitsForOneKeyWhateverTheKey) {
    write_file(help_file_name, lines_text(numbered(1, 40)));
    const std::vector<std::vector<std::string>> pages = {numbered(1, 18), numbered(19, 36),
                                                         numbered(37, 40)};
    SCOPED_TRACE("ESC does not end the viewer early");
    Waits::answer = key::escape;
    show_help();
    expect_pages(pages);

    SCOPED_TRACE("a function key is one key press, consumed whole");
    Waits::screens.clear();
    Waits::answer_with_function_key = true;
    show_help();
    expect_pages(pages);
    // Each of the three waits queued one scan code. One left unread on an earlier page would
    // answer the next wait and cost a screen; one left on the last page would still be counted
    // here.
    EXPECT_EQ(screen->keys_left(), 0u);
}

TEST_F(HelpViewerTest, LastPromptIsBlankedAfterItsKey) {
    write_file(help_file_name, lines_text({"only"}));
    show_help();
    // Reads the live screen after the viewer has returned, not a stored one. The second check
    // shows that the page text itself is left standing.
    EXPECT_EQ(screen->trimmed_from(23, 7), "");
    EXPECT_EQ(screen->trimmed_from(4, 10), "only");
}

TEST_F(HelpViewerTest, MissingFileIsReported) {
    // The fixture has made the directories but put no help file in them, so the search comes up
    // empty everywhere.
    show_help();
    ASSERT_EQ(Waits::screens.size(), 1u);
    const auto& rows = Waits::screens[0];
    EXPECT_EQ(trimmed(rows[2]), std::string(10, ' ') + title_line);
    EXPECT_EQ(trimmed(rows[4]), std::string(10, ' ') + "Cannot find VEXBENCH.HLP");
    EXPECT_EQ(trimmed(rows[6]), std::string(10, ' ') + "Press key to continue.");
    // The stored screen had the prompt on row 6; the live one must have lost it once the key was
    // taken.
    EXPECT_EQ(screen->trimmed_from(6, 10), "");
}

TEST_F(HelpViewerTest, InstalledCopyServesWhenTheCurrentDirectoryHasNone) {
    const struct {
        const char* where;
        std::string path;
    } places[] = {
        {"beside the program", "bin/VEXBENCH.HLP"},
        {"in the installation's share/vexbench", "share/vexbench/VEXBENCH.HLP"},
        {"in the data directory of the build", "data/VEXBENCH.HLP"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        Waits::screens.clear();
        // The text names its own place, so a copy picked up from elsewhere would show the wrong
        // line.
        write_file(place.path, lines_text({std::string("help ") + place.where}));
        show_help();
        expect_pages({{std::string("help ") + place.where}});
        // A copy left behind could serve the next round in place of the one under test, hence the
        // ASSERT.
        ASSERT_EQ(std::remove(place.path.c_str()), 0);
    }
}

TEST_F(HelpViewerTest, CopiesAreTakenInOrderCurrentDirectoryFirst) {
    write_file(help_file_name, lines_text({"site copy"}));
    write_file("bin/VEXBENCH.HLP", lines_text({"beside the program"}));
    write_file("share/vexbench/VEXBENCH.HLP", lines_text({"share copy"}));
    write_file("data/VEXBENCH.HLP", lines_text({"data copy"}));
    const char* const expected[] = {"site copy", "beside the program", "share copy", "data copy"};
    const char* const removed[] = {help_file_name, "bin/VEXBENCH.HLP",
                                   "share/vexbench/VEXBENCH.HLP", "data/VEXBENCH.HLP"};
    // All four copies exist at the start, and each round removes the one just shown, so the next
    // in order has to take over. The two arrays must keep the same order.
    for (int i = 0; i < 4; ++i) {
        Waits::screens.clear();
        show_help();
        expect_pages({{expected[i]}});
        ASSERT_EQ(std::remove(removed[i]), 0);
    }
}

TEST(ProgramDirectory, NamesTheDirectoryOfTheRunningExecutable) {
    char directory[4096];
    ASSERT_TRUE(program_directory(directory, sizeof directory));
    const std::string name = directory;
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0], '/');
    // Without a closing slash, a caller has to add one before a file name.
    EXPECT_NE(name.back(), '/');
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // Room for three characters and the ending zero. A path that does not fit must be refused with
    // an empty string, not cut short.
    char small[4];
    EXPECT_FALSE(program_directory(small, sizeof small));
    EXPECT_STREQ(small, "");
}

// The shipped help text, read as the viewer reads it: DOS line ends, lines
// that fit the 70 columns from column 10, pages of at most 18 lines.
class ShippedHelpText : public HelpViewerTest {
  protected:
    // The base constructor has run by now and the test works in its own directory, so the shipped
    // file is named from the source directory.
    ShippedHelpText() : bytes(read_file(std::string(VEXBENCH_SOURCE_DIR) + "/doc/VEXBENCH.HLP")) {}
    std::string bytes;
};

TEST_F(ShippedHelpText, IsDosTextInPagesThatFitTheViewer) {
    ASSERT_FALSE(bytes.empty());
    // With a single byte, size() - 2 would wrap round to a huge position and substr would throw.
    ASSERT_GE(bytes.size(), 2u);
    // Because the text ends in CR LF, the loop below stores each line and leaves no unfinished one
    // behind.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
                << "bare CR in line " << lines.size() + 1;
            lines.push_back(line);
            line.clear();
            ++i;
        } else {
            ASSERT_NE(c, '\n') << "bare LF in line " << lines.size() + 1;
            line += c;
        }
    }
    int page = 1, page_length = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& text = lines[n];
        SCOPED_TRACE("line " + std::to_string(n + 1) + ": " + text);
        if (!text.empty() && text[0] == '\f') {
            // The viewer drops whatever follows a form feed at the start of a line, so text there
            // would be lost to the reader.
            EXPECT_EQ(text, "\f");
            EXPECT_GT(page_length, 0) << "empty page " << page;
            // An 18-line page ends by itself; a break behind it would show
            // an empty page.
            EXPECT_LE(page_length, 17) << "page " << page;
            ++page;
            page_length = 0;
            continue;
        }
        ++page_length;
        // Only a form feed resets the count, so a page of 18 lines can stand only at the end: a
        // 19th line fails here, and a break behind the 18th fails above.
        EXPECT_LE(page_length, 18) << "page " << page;
        EXPECT_LE(text.size(), 70u);
        for (const char c : text) {
            // Bytes from 128 up fail either way, as negative values where char is signed and as
            // too large where it is not. Tabs and form feeds inside a line fail too.
            EXPECT_TRUE(c >= 32 && c < 127) << "code " << int(c);
        }
        if (!text.empty()) {
            // Has to be checked here, because the paging test trims both sides and would not
            // notice.
            EXPECT_NE(text.back(), ' ');
        }
    }
    EXPECT_GT(page_length, 0) << "the text ends in a page break";
    EXPECT_GE(page, 10);
}

TEST_F(ShippedHelpText, PagesCleanlyInTheViewer) {
    write_file(help_file_name, bytes);
    show_help();
    // Rebuilds the expected pages from the form feeds alone, without counting to 18. That matches
    // the viewer only as long as the pages keep to the limits checked in the test above.
    std::vector<std::vector<std::string>> pages(1);
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        // getline cuts at the LF and leaves the CR, which would make an empty line look filled.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '\f') {
            pages.emplace_back();
        } else {
            pages.back().push_back(trimmed(line));
        }
    }
    // Drops the blank lines at the end of each page as page_lines does, so that both sides compare
    // alike.
    for (auto& page : pages) {
        while (!page.empty() && page.back().empty()) page.pop_back();
    }
    expect_pages(pages);
    for (size_t p = 0; p < Waits::screens.size(); ++p) {
        // Columns 0 to 9 must stay blank beside the text: a line running past column 79 would wrap
        // into them on the next row.
        for (int r = 3; r <= 22; ++r) {
            EXPECT_EQ(trimmed(Waits::screens[p][r].substr(0, 10)), "")
                << "page " << p + 1 << " row " << r;
        }
    }
}

}  // namespace
