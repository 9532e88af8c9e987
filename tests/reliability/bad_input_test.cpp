// Damaged input: setup files, help files and data base files from the corpus
// kept beside the tests (tests/corpus), and file names in the setup that
// cannot be used. Each case ends in the outcome listed with it, never in a
// crash, a hang, a scrolled screen or a file changed where it must not be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_io.h"
#include "database/data_base_build.h"
#include "database/data_base_files.h"
#include "database/data_base_load.h"
#include "loads/disk_access_load.h"
#include "loads/network_speed_load.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"
#include "results/precise_results.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/driver.h"
#include "shell/help_viewer.h"
#include "support/test_support.h"
#include "timed/timed_action.h"

namespace {

std::string corpus(const std::string& kind, const std::string& name) {
    return read_file(std::string(VEXBENCH_SOURCE_DIR) + "/tests/corpus/" + kind + "/" + name);
}

// A memory console that counts the times the screen scrolled: the program
// places every text by row and column, so a scroll means a text ran past the
// bottom row and moved everything on the screen.
class WatchedConsole : public MemoryConsole {
  public:
    void write_text(const char* text, size_t length) override {
        MemoryConsole::write_text(text, length);
        if (grid().scrolled()) ++scrolls;
    }
    int scrolls = 0;
};

// A station test whose console is watched: no case may scroll the screen.
class WatchedStationTest : public StationTest {
  protected:
    WatchedStationTest() { set_console_device(&console); }
    ~WatchedStationTest() override { set_console_device(&*screen); }
    void TearDown() override { EXPECT_EQ(console.scrolls, 0) << "the screen scrolled"; }
    WatchedConsole console;
};

// The screen as it stood at each wait for a key that the script did not
// provide; every such wait is answered with the `answer` key.
struct Waits {
    static std::vector<std::vector<std::string>> screens;
    static int answer;
    static int capture(MemoryConsole& console) {
        std::vector<std::string> rows;
        for (int r = 0; r < screen_rows; ++r) rows.push_back(console.row_text(r));
        screens.push_back(rows);
        // A viewer or screen that never stops waiting ends the script.
        if (screens.size() > 500) return key::end_of_input;
        return answer;
    }
    static void start(MemoryConsole& console, int key_code = ' ') {
        screens.clear();
        answer = key_code;
        console.on_empty = capture;
    }
    // A row of a captured screen from the column, trailing blanks removed.
    static std::string text(size_t wait, int row, int column) {
        if (wait >= screens.size()) return "<no such wait>";
        std::string line =
            screens[wait][static_cast<size_t>(row)].substr(static_cast<size_t>(column));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
};
std::vector<std::vector<std::string>> Waits::screens;
int Waits::answer = ' ';

// ---------------------------------------------------------------- setup files

const char* const normalised_defaults[setup_item_count] = {
    "Unspecified",
    "Unspecified",
    "",
    "1 Mbytes  512  4K  16K",
    "100 Kbytes",
    "5 levels",
    "TMPXXXXX",
    "VEXBENCH.IDX",
    "VEXBENCH.DAT",
    "VEXBENCH.TXT",
    "VEXBENCH.CSV",
    "Yes",
};

class SetupFileTest : public WatchedStationTest {
  protected:
    // What every setup file, however damaged, must leave: values of at most
    // 79 characters, a table that normalises to itself, record sizes the
    // TIMED Test can use, the saved flag set, and a main menu that draws.
    void expect_sound_table() {
        EXPECT_EQ(setup_saved, 1);
        std::array<std::string, setup_item_count> before;
        for (int i = 0; i < setup_item_count; ++i) {
            EXPECT_LE(std::strlen(setup_table[i].value), 79u) << "item " << i;
            before[static_cast<size_t>(i)] = setup_table[i].value;
        }
        int32_t sizes_before[9];
        std::memcpy(sizes_before, setup_values().record_sizes, sizeof sizes_before);
        normalize_setup();
        for (int i = 0; i < setup_item_count; ++i)
            EXPECT_EQ(setup_table[i].value, before[static_cast<size_t>(i)])
                << "item " << i << " renormalised";
        EXPECT_EQ(std::memcmp(sizes_before, setup_values().record_sizes, sizeof sizes_before), 0);
        int count = 0;
        while (count < 9 && setup_values().record_sizes[count] != 0) {
            EXPECT_GE(setup_values().record_sizes[count], 1);
            EXPECT_LE(setup_values().record_sizes[count], 16384);
            ++count;
        }
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 8);

        console.push_key('X');
        EXPECT_EQ(main_menu(), 'X');
        EXPECT_EQ(console.trimmed_from(1, 10), title_line);
        EXPECT_EQ(console.text_at(22, 10, 23), "Please select an item: ");
        EXPECT_EQ(console.keys_left(), 0u);
    }
    void expect_values(const std::array<const char*, setup_item_count>& expected) {
        for (int i = 0; i < setup_item_count; ++i) {
            const char* want = expected[static_cast<size_t>(i)] != nullptr
                                   ? expected[static_cast<size_t>(i)]
                                   : normalised_defaults[i];
            EXPECT_EQ(std::string(setup_table[i].value), want) << "item " << i;
        }
    }
};

TEST_F(SetupFileTest, DamagedFilesFromTheCorpus) {
    const std::string e79(79, 'E'), l79(79, 'L'), c79(79, 'C');
    const std::string no_end = corpus("setup", "no_line_ends.arg").substr(0, 79);
    // nullptr: the item keeps its program-start value, normalised.
    const struct {
        const char* file;
        std::array<const char*, setup_item_count> values;
    } cases[] = {
        {"binary_bytes.arg",
         {"\x01\x02\x03\x04\x05\x06\x07\x08\t\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
          "\x19"
          "\x1b\x1c\x1d\x1e\x1f",
          "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95"
          "\x96\x97"
          "\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad"
          "\xae\xaf"
          "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5"
          "\xc6\xc7"
          "\xc8\xc9\xca\xcb\xcc\xcd\xce",
          "\xff\xfe\x7f", "1 Mbytes  512", "0 bytes", "6 levels", "TMP\xe4XXXXX", "\x7f\x80IDX",
          "DATA\x1b[2J", "\xa0\xa0", "C\x08SV", "Yes"}},
        // A NUL ends the value but not the line: the next item comes from the
        // next line even when the NUL hides a line end from a string search.
        {"nul_bytes.arg",
         {"Eval", "", "Comment", "2 Mbytes  512  4K  16K", "0 bytes", "3 levels", "TMP", "ABCDE",
          "", "RES.TXT", "RES.CSV", "No"}},
        {"no_line_ends.arg", {no_end.c_str()}},
        // Ctrl-Z ends the data in the middle of item 3's line.
        {"ctrl_z_middle.arg", {"Alice", "Token Ring", "first floor", "2 Mbytes  1K"}},
        {"five_lines.arg", {"Bob", "Ethernet 10BASE-T", "", "512 bytes  512  4K", "2 Mbytes"}},
        {"five_hundred_lines.arg",
         {"Erin", "FDDI ring", "night run", "2 Mbytes  1K  2K", "50 Kbytes", "3 levels", "WRKXXXXX",
          "NET.IDX", "NET.DAT", "NET.TXT", "NET.CSV", "No"}},
        // LF, CR LF and LF alone end lines; a lone CR cuts the value.
        {"mixed_line_ends.arg",
         {"Dave", "LF only", "CR LF", "1 Mbytes  512  4K  16K", "4 Kbytes", "2 levels"}},
        // CR alone does not end a line: the file is one line, cut at its first CR.
        {"bare_cr.arg", {"Carol"}},
        {"long_lines.arg",
         {e79.c_str(), l79.c_str(), c79.c_str(), "4 Kbytes  512  4K  16K", "100 Kbytes"}},
        {"empty.arg", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset_setup();
        write_file("VEXBENCH.ARG", corpus("setup", c.file));
        load_setup();
        expect_values(c.values);
        expect_sound_table();
    }
}

TEST_F(SetupFileTest, TenMegabyteLines) {
    const std::string ten_mb(10 * 1024 * 1024, 'a');
    const std::string a79(79, 'a');
    const struct {
        const char* what;
        std::string bytes;
        std::array<const char*, setup_item_count> values;
    } cases[] = {
        {"a 10 MB first line, then eleven lines",
         ten_mb + "\r\nLAN\r\n\r\n4K 1K\r\n8K\r\n4\r\nw\r\ni\r\nd\r\nt\r\nc\r\nNo\r\n",
         {a79.c_str(), "LAN", "", "4 Kbytes  1K", "8 Kbytes", "4 levels", "W", "I", "D", "T", "C",
          "No"}},
        {"10 MB without a line end", ten_mb, {a79.c_str()}},
        {"10 MB of NUL bytes, then a line",
         std::string(10 * 1024 * 1024, '\0') + "\nsecond\n",
         {"", "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_setup();
        write_file("VEXBENCH.ARG", c.bytes);
        load_setup();
        expect_values(c.values);
        expect_sound_table();
    }
}

// ----------------------------------------------------------------- help files

const char* const next_page_prompt = "==> Press any key for next page.";
const char* const last_page_prompt = "==> Press any key to see main menu.";

class HelpFileTest : public WatchedStationTest {};

TEST_F(HelpFileTest, DamagedFilesFromTheCorpus) {
    struct Probe {
        int page;
        int row;
        std::string text;  // what the row shows from column 10 (its start); "" for a blank row
    };
    const std::string long_a(70, 'A'), tail_i(45, 'i'), long_j(70, 'J'), tail_j(45, 'j');
    const struct {
        const char* file;
        int pages;
        std::vector<Probe> probes;
    } cases[] = {
        {"nul_bytes.hlp",
         2,
         {{0, 4, "Line 01"}, {0, 21, "Line 18"}, {1, 4, "Line 19"}, {1, 5, "Line 20"}, {1, 6, ""}}},
        // 300 characters come in two pieces, 255 and 45, each on its own row.
        {"long_lines.hlp", 2, {{0, 4, long_a}, {0, 21, tail_i}, {1, 4, long_j}, {1, 5, tail_j}}},
        // A long line on the page's last row wraps down to row 24 but must not
        // scroll the screen.
        {"page_end_long_line.hlp",
         2,
         {{0, 4, "Line 01"},
          {0, 20, "Line 17"},
          {0, 21, std::string(70, 'W')},
          {1, 4, "Next page 1"},
          {1, 6, "Next page 3"},
          {1, 7, ""}}},
        {"no_final_line_end.hlp",
         1,
         {{0, 4, "First line"}, {0, 6, "Last line without an end"}, {0, 7, ""}}},
        {"only_form_feeds.hlp", 4, {{0, 4, ""}, {1, 4, ""}, {2, 4, ""}, {3, 4, ""}}},
        // One line that reaches the end of the file: that read met the end.
        {"form_feeds_no_line_ends.hlp", 1, {{0, 4, ""}}},
        // A form feed inside a line is shown; one at the start of a line breaks
        // the page and hides the line.
        {"form_feed_mid_line.hlp", 2, {{0, 4, "Text\fmore"}, {0, 5, ""}, {1, 4, ""}}},
        {"binary_bytes.hlp",
         1,
         {{0, 4, "\x1b[2J\x1b[H escape sequence"}, {0, 5, "\x80\x81\xfe\xff"}, {0, 6, "bell"}}},
        {"ctrl_z_middle.hlp", 1, {{0, 4, "Before"}, {0, 5, "Cut"}, {0, 6, ""}}},
        {"empty.hlp", 1, {{0, 4, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(help_file_name, corpus("help", c.file));
        console.scrolls = 0;
        // ESC answers every page: it must not end the viewer early.
        Waits::start(console, key::escape);
        show_help();
        EXPECT_EQ(console.scrolls, 0);
        ASSERT_EQ(Waits::screens.size(), static_cast<size_t>(c.pages));
        for (size_t page = 0; page < Waits::screens.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            EXPECT_EQ(Waits::text(page, 2, 10), title_line);
            // A long line wrapped down past row 22 may show behind the prompt.
            const std::string prompt =
                page + 1 == Waits::screens.size() ? last_page_prompt : next_page_prompt;
            EXPECT_EQ(Waits::text(page, 23, 7).substr(0, prompt.size()), prompt);
        }
        for (const Probe& p : c.probes) {
            SCOPED_TRACE("page " + std::to_string(p.page + 1) + " row " + std::to_string(p.row));
            const std::string shown = Waits::text(static_cast<size_t>(p.page), p.row, 10);
            if (p.text.empty()) {
                EXPECT_EQ(shown, "");
            } else {
                EXPECT_EQ(shown.substr(0, p.text.size()), p.text);
            }
        }
    }
}

// ------------------------------------------------------------ data base files

constexpr const char* index_file = "VEXBENCH.IDX";
constexpr const char* data_file = "VEXBENCH.DAT";

// Writes the pass makes at an offset that is not a whole block of its file:
// such a write changes bytes of two blocks at once.
struct WriteWatch {
    static FileHandle index, data;
    static std::vector<std::string> misplaced;
    static void observe(TransferKind kind, FileHandle file, int32_t offset, int32_t,
                        int32_t result) {
        if (kind != TransferKind::write || result < 0) return;
        const int32_t block = file == index ? index_block_size : data_record_size;
        if (offset % block != 0)
            misplaced.push_back(std::string(file == index ? "index" : "data") + " write at " +
                                std::to_string(offset));
    }
};
FileHandle WriteWatch::index = -1;
FileHandle WriteWatch::data = -1;
std::vector<std::string> WriteWatch::misplaced;

// The first byte that changed where the data base load may not change
// anything: it may only raise update counts (bytes 252-255 of a node) and
// exchange bytes 20 and 21 of a record; it never changes a file's length.
std::string unallowed_change(const std::string& before, const std::string& after, int32_t block,
                             int32_t first_block, int low, int high) {
    if (before.size() != after.size())
        return "length " + std::to_string(before.size()) + " became " +
               std::to_string(after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const long at = static_cast<long>(i);
        const long within = at % block;
        if (at < first_block || within < low || within > high)
            return "byte " + std::to_string(at) + " changed";
    }
    return "";
}

int check_exit_status() {
    const std::string command = std::string(VEXBENCH_CHECK_BINARY) + " db " + index_file + " " +
                                data_file + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DataBaseFileTest : public WatchedStationTest {};

TEST_F(DataBaseFileTest, DamagedDataBasesEndThePassWithTheirMessage) {
    // The corpus holds a data base built with 2 levels (a root at 256 with 7
    // keys over leaves at 512 to 2304) and damaged copies of its files. With
    // seed 171 a pass reads the root and the leaf at 2304 first (a record
    // access), then the root again, then makes an index update through the
    // leaf at 2048.
    const struct {
        const char* index;
        const char* data;
        int16_t result;       // of the pass: 1 ended by the damage, 0 by ESC
        const char* message;  // row 12 from column 10
    } cases[] = {
        {"key_count_4_root.idx", "built.dat", 1, "Corrupted data base at Key = 4 at offset 256."},
        {"key_count_11_root.idx", "built.dat", 1, "Corrupted data base at Key = 11 at offset 256."},
        {"key_count_4_leaf.idx", "built.dat", 1, "Corrupted data base at Key = 4 at offset 2304."},
        {"key_count_11_leaf.idx", "built.dat", 1,
         "Corrupted data base at key = 11 at offset 2048."},
        // Ten keys are accepted by the load, though never built.
        {"key_count_10_root.idx", "built.dat", 0, ""},
        {"truncated.idx", "built.dat", 1, "Read Error at 2304."},
        {"built.idx", "truncated.dat", 0, ""},
        {"root_negative.idx", "built.dat", 1, "Read Error at -256."},
        {"root_past_end.idx", "built.dat", 1, "Read Error at 25600."},
        {"root_off_boundary.idx", "built.dat", 1, "Read Error at 300."},
        {"child_negative.idx", "built.dat", 1, "Read Error at -512."},
        {"child_past_end.idx", "built.dat", 1, "Read Error at 1048576."},
        {"child_off_boundary.idx", "built.dat", 1, "Read Error at 2300."},
        // Off a node boundary, but the bytes there pass for a node.
        {"child_off_boundary_valid.idx", "built.dat", 1, "Read Error at 762."},
        // The index update walks round the cycle until its walk is longer
        // than any data base can be.
        {"cycle.idx", "built.dat", 1, "Corrupted data base at key = 6 at offset 1792."},
        {"data_off_boundary.idx", "built.dat", 0, ""},
        {"header_only.idx", "built.dat", 1, "Read Error at 256."},
        {"header_only_empty_tree.idx", "built.dat", 0, ""},
        {"empty.idx", "empty.dat", 0, ""},
        {"built.idx", "empty.dat", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " with " + c.data);
        const std::string index_before = corpus("database", c.index);
        const std::string data_before = corpus("database", c.data);
        write_file(index_file, index_before);
        write_file(data_file, data_before);
        EXPECT_EQ(check_exit_status(), 1);

        const FileHandle index =
            open_file(index_file, open_read_write | open_binary, Sharing::deny_none);
        const FileHandle data =
            open_file(data_file, open_read_write | open_binary, Sharing::deny_none);
        ASSERT_GE(index, 0);
        ASSERT_GE(data, 0);
        WriteWatch::index = index;
        WriteWatch::data = data;
        WriteWatch::misplaced.clear();
        observe_transfers(WriteWatch::observe);
        clear_screen();
        seed_random(171);
        console.push_key_after_polls(300, key::escape);
        EXPECT_EQ(data_base_pass(index, data), c.result);
        observe_transfers(nullptr);
        close_file(index);
        close_file(data);
        while (console.keys_left() > 0) get_key();

        EXPECT_EQ(console.trimmed_from(12, 10), c.message);
        EXPECT_TRUE(WriteWatch::misplaced.empty()) << WriteWatch::misplaced.front();
        EXPECT_EQ(unallowed_change(index_before, read_file(index_file), index_block_size,
                                   index_block_size, 252, 255),
                  "")
            << "index file";
        EXPECT_EQ(unallowed_change(data_before, read_file(data_file), data_record_size, 0, 20, 21),
                  "")
            << "data file";
    }
}

TEST_F(DataBaseFileTest, CorpusBaseIsTheBuildOfTwoLevels) {
    // The damaged files are copies of this build; a build that changed would
    // leave the expected messages above describing another data base.
    console.push_key(' ');
    ASSERT_EQ(build_data_base(index_file, data_file, 2), 0);
    EXPECT_EQ(read_file(index_file), corpus("database", "built.idx"));
    EXPECT_EQ(read_file(data_file), corpus("database", "built.dat"));
    EXPECT_EQ(check_exit_status(), 0);
}

// ------------------------------------------------------- unusable file names

enum class NameKind { directory, missing_directory, read_only_file, long_name };

// Every file name the setup can give, in each of the ways it can be unusable.
class BadNameTest : public WatchedStationTest, public ::testing::WithParamInterface<NameKind> {
  protected:
    BadNameTest() { set_process_number(3114); }
    ~BadNameTest() override {
        for (const std::string& name : read_only_) make_writable(name);
    }

    // A name of the test's kind built on `base`. A read-only file is made
    // unwritable for root too (root passes over permission bits): immutable.
    std::string bad_name(const std::string& base, const std::string& contents = "keep me\r\n") {
        switch (GetParam()) {
            case NameKind::directory:
                mkdir(base.c_str(), 0777);
                return base;
            case NameKind::missing_directory:
                return "NODIR/" + base;
            case NameKind::read_only_file:
                write_file(base, contents);
                if (!make_read_only(base)) read_only_failed_ = true;
                read_only_.push_back(base);
                return base;
            case NameKind::long_name:
                break;
        }
        std::string name = base;
        while (name.size() < 79) name.insert(name.begin(), 'L');
        return name;
    }
    void skip_unless_read_only_works() {
        if (read_only_failed_)
            GTEST_SKIP() << "this file system cannot make a file read-only for this user";
    }
    bool usable() const { return GetParam() == NameKind::long_name; }

    static bool make_read_only(const std::string& name) {
        chmod(name.c_str(), 0444);
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd >= 0) {
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            close(fd);
        }
        const int writer = open(name.c_str(), O_WRONLY);
        if (writer < 0) return true;
        close(writer);
        return false;
    }
    static void make_writable(const std::string& name) {
        const int fd = open(name.c_str(), O_RDONLY);
        if (fd >= 0) {
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            close(fd);
        }
        chmod(name.c_str(), 0644);
    }

    std::vector<std::string> read_only_;
    bool read_only_failed_ = false;
};

INSTANTIATE_TEST_SUITE_P(Kinds, BadNameTest,
                         ::testing::Values(NameKind::directory, NameKind::missing_directory,
                                           NameKind::read_only_file, NameKind::long_name),
                         [](const ::testing::TestParamInfo<NameKind>& kind) {
                             switch (kind.param) {
                                 case NameKind::directory:
                                     return "directory";
                                 case NameKind::missing_directory:
                                     return "missing_directory";
                                 case NameKind::read_only_file:
                                     return "read_only_file";
                                 case NameKind::long_name:
                                     return "79_characters";
                             }
                             return "unknown";
                         });

TEST_P(BadNameTest, SetupFile) {
    const std::string name = bad_name("SETUP.ARG", "Frank\r\n");
    skip_unless_read_only_works();
    const std::string contents_before =
        GetParam() == NameKind::read_only_file ? read_file(name) : "";
    const auto files_before = entries_besides_records();
    copy_text(setup_file_name, sizeof setup_file_name, name.c_str());
    copy_text(setup_value('0'), setup_value_room, "Edited");

    Waits::start(console);
    const int16_t result = save_setup().result;
    if (usable()) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(setup_saved, 1);
        EXPECT_TRUE(Waits::screens.empty());
        EXPECT_EQ(read_file(name).substr(0, 8), "Edited\r\n");
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(setup_saved, 0);
        ASSERT_EQ(Waits::screens.size(), 1u);
        EXPECT_EQ(Waits::text(0, 22, 10), "Cannot open: " + name);
        EXPECT_EQ(console.trimmed_from(22, 10), "");
        EXPECT_EQ(entries_besides_records(), files_before);
        if (GetParam() == NameKind::read_only_file) {
            EXPECT_EQ(read_file(name), contents_before);
        }
    }

    // Reading it back: only a file that holds a setup counts as read.
    reset_setup();
    copy_text(setup_file_name, sizeof setup_file_name, name.c_str());
    load_setup();
    const bool readable = usable() || GetParam() == NameKind::read_only_file;
    EXPECT_EQ(setup_saved, readable ? 1 : 0);
    EXPECT_STREQ(setup_value('0'), usable() ? "Edited" : readable ? "Frank" : "Unspecified");
}

TEST_P(BadNameTest, TimedTestWorkFile) {
    // Item 6 is the work file's template; a name without six X is used as it is.
    const std::string name =
        bad_name(GetParam() == NameKind::missing_directory ? "TMPXXXXX" : "WORK.TMP");
    skip_unless_read_only_works();
    const auto files_before = directory_entries();
    use_record_sizes({512});
    console.push_keys("\r");  // the load type
    Waits::start(console);
    const int16_t result = timed_test(4096, name.c_str());
    ASSERT_EQ(Waits::screens.size(), 1u);
    if (usable()) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Waits::text(0, 15, 10),
                  "Timed test complete.  Press any key to return to main menu.");
        auto expected = files_before;
        expected.insert(expected.end(), {"VEXBENCH.CSV", "VEXBENCH.JSONL", "VEXBENCH.TXT"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_entries(), expected);
    } else {
        const std::string shown =
            GetParam() == NameKind::missing_directory ? "NODIR/TMP03114" : name;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Waits::text(0, 12, 10), "Cannot open workfile: " + shown);
        EXPECT_EQ(Waits::text(0, 20, 10), "Error occurred.  Press any key to return to main menu.");
        // Only the precise file, with the run that timed nothing.
        auto expected = files_before;
        expected.push_back("VEXBENCH.JSONL");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_entries(), expected);
    }
}

TEST_P(BadNameTest, ResultFiles) {
    const std::string text_name = bad_name("RESULT.TXT");
    const std::string csv_name = bad_name("RESULT.CSV");
    skip_unless_read_only_works();
    const auto files_before = directory_entries();
    copy_text(setup_value('9'), setup_value_room, text_name.c_str());
    copy_text(setup_value('A'), setup_value_room, csv_name.c_str());
    use_record_sizes({512});
    console.push_keys("\r");
    Waits::start(console);
    // A result file that does not open is skipped without a word.
    EXPECT_EQ(timed_test(4096, "TMPXXXXX"), 0);
    ASSERT_EQ(Waits::screens.size(), 1u);
    EXPECT_EQ(Waits::text(0, 15, 10),
              "Timed test complete.  Press any key to return to main menu.");
    if (usable()) {
        // The long names run on into the next row.
        EXPECT_EQ(Waits::text(0, 10, 10), ("Text result file: " + text_name).substr(0, 70));
        EXPECT_EQ(Waits::text(0, 12, 10), ("CSV  result file: " + csv_name).substr(0, 70));
        EXPECT_GT(file_size(text_name), 0);
        EXPECT_GT(file_size(csv_name), 0);
    } else {
        EXPECT_EQ(Waits::text(0, 10, 10), "");
        EXPECT_EQ(Waits::text(0, 12, 10), "");
        // The precise file beside the CSV name is made wherever that can be.
        auto expected = files_before;
        const std::string precise = precise_file_name(csv_name.c_str());
        if (exists(precise) &&
            std::find(expected.begin(), expected.end(), precise) == expected.end())
            expected.push_back(precise);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(directory_entries(), expected);
        if (GetParam() == NameKind::read_only_file) {
            EXPECT_EQ(read_file(text_name), "keep me\r\n");
        }
    }
}

TEST_P(BadNameTest, LoadWorkFiles) {
    const std::string name =
        bad_name(GetParam() == NameKind::missing_directory ? "TMPXXXXX" : "WORK.TMP");
    skip_unless_read_only_works();
    const std::string shown = GetParam() == NameKind::missing_directory ? "NODIR/TMP03114" : name;
    const auto files_before = entries_besides_records();
    copy_text(setup_value('6'), setup_value_room, name.c_str());
    const struct {
        const char* what;
        void (*run)();
    } loads[] = {
        {"network speed load", [] { network_speed_load(); }},
        {"hard disk access load", [] { disk_access_load(3 * disk_block_size); }},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.what);
        clear_screen();
        Waits::start(console);
        if (usable()) {
            console.push_key_after_polls(20, key::escape);
            console.push_key('N');
        }
        load.run();
        if (usable()) {
            EXPECT_TRUE(Waits::screens.empty());
            EXPECT_EQ(console.keys_left(), 0u);
        } else {
            ASSERT_EQ(Waits::screens.size(), 1u);
            EXPECT_EQ(Waits::text(0, 10, 15), "Cannot open temporary file: " + shown);
            EXPECT_EQ(Waits::text(0, 12, 15), "Press any key to continue.");
        }
        // The work file is gone either way (a 63-character name for the long template).
        EXPECT_EQ(entries_besides_records(), files_before);
    }
}

TEST_P(BadNameTest, DataBaseFiles) {
    const std::string index_name = bad_name("BASE.IDX");
    const std::string data_name = bad_name("BASE.DAT");
    skip_unless_read_only_works();
    const auto files_before = entries_besides_records();

    // The build, with a bad data file name and then with a bad index file name.
    Waits::start(console);
    EXPECT_EQ(build_data_base("GOOD.IDX", data_name.c_str(), 2), usable() ? 0 : 1);
    ASSERT_EQ(Waits::screens.size(), 1u);
    if (!usable()) {
        EXPECT_EQ(Waits::text(0, 14, 10), "Cannot create data file: " + data_name);
        EXPECT_EQ(Waits::text(0, 16, 10), "Press any key to see main menu.");
        EXPECT_EQ(entries_besides_records(), files_before);
    }
    Waits::start(console);
    EXPECT_EQ(build_data_base(index_name.c_str(), "GOOD.DAT", 2), usable() ? 0 : 2);
    ASSERT_EQ(Waits::screens.size(), 1u);
    if (!usable()) {
        EXPECT_EQ(Waits::text(0, 14, 10), "Cannot create index file: " + index_name);
        EXPECT_EQ(Waits::text(0, 16, 10), "Press any key to see main menu.");
        // The data file made for this build is deleted again.
        EXPECT_EQ(entries_besides_records(), files_before);
    }

    // The load, with each bad name beside a good file.
    console.push_key(' ');
    ASSERT_EQ(build_data_base("GOOD.IDX", "GOOD.DAT", 2), 0);
    const auto files_built = entries_besides_records();
    Waits::start(console);
    if (usable()) {
        console.push_key_after_polls(20, key::escape);
        console.push_key('N');
    }
    EXPECT_EQ(data_base_load(index_name.c_str(), "GOOD.DAT"), usable() ? 0 : 1);
    if (!usable()) {
        ASSERT_EQ(Waits::screens.size(), 1u);
        EXPECT_EQ(Waits::text(0, 14, 10), "Cannot open index file: " + index_name);
    }
    Waits::start(console);
    if (usable()) {
        console.push_key_after_polls(20, key::escape);
        console.push_key('N');
    }
    EXPECT_EQ(data_base_load("GOOD.IDX", data_name.c_str()), usable() ? 0 : 2);
    if (!usable()) {
        ASSERT_EQ(Waits::screens.size(), 1u);
        EXPECT_EQ(Waits::text(0, 14, 10), "Cannot open data file: " + data_name);
    } else {
        EXPECT_TRUE(Waits::screens.empty());
    }
    EXPECT_EQ(entries_besides_records(), files_built);
    if (GetParam() == NameKind::read_only_file) {
        EXPECT_EQ(read_file(index_name), "keep me\r\n");
        EXPECT_EQ(read_file(data_name), "keep me\r\n");
    }
}

}  // namespace
