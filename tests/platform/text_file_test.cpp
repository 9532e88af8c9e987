// Text files in DOS form on real files.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace {

class TextFileTest : public ::testing::Test {
  protected:
    TextFileTest() { clear_faults(); }
    ~TextFileTest() override { clear_faults(); }
    ScopedTempDir dir;
};

// Every line text_read_line gives for the file content, with room `room`,
// and whether the end was reached.
std::vector<std::string> lines_of(const std::string& content, int room = 80) {
    write_file("in", content);
    std::vector<std::string> lines;
    TextFile* file = text_open("in", TextMode::read);
    if (file == nullptr) return {"<cannot open>"};
    std::vector<char> buffer(static_cast<size_t>(room));
    while (text_read_line(file, buffer.data(), room)) lines.emplace_back(buffer.data());
    if (!text_at_end(file)) lines.emplace_back("<not at end>");
    text_close(file);
    return lines;
}

struct ReadCase {
    const char* what;
    std::string content;
    int room;
    std::vector<std::string> lines;
};

TEST_F(TextFileTest, ReadsLinesInDosOrUnixForm) {
    const std::string ctrl_z(1, '\x1A');
    const ReadCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", 80, {"one\n", "two\n"}},
        {"bare LF", "one\ntwo\n", 80, {"one\n", "two\n"}},
        {"mixed, last line open", "one\r\ntwo\nthree", 80, {"one\n", "two\n", "three"}},
        {"empty lines", "\r\n\n\r\n", 80, {"\n", "\n", "\n"}},
        {"lone CR stays", "a\rb\r\nc\r", 80, {"a\rb\n", "c\r"}},
        {"CR CR LF", "a\r\r\n", 80, {"a\r\n"}},
        {"Ctrl-Z ends the data", "one\r\n" + ctrl_z + "two\r\n", 80, {"one\n"}},
        {"Ctrl-Z inside a line", "on" + ctrl_z + "e\r\n", 80, {"on"}},
        {"Ctrl-Z after CR", "a\r" + ctrl_z, 80, {"a\r"}},
        {"empty file", "", 80, {}},
        {"only Ctrl-Z", ctrl_z, 80, {}},
        {"split at room - 1", "abcdefgh\r\n", 4, {"abc", "def", "gh\n"}},
        {"line end that does not fit", "abc\r\nd\n", 4, {"abc", "\n", "d\n"}},
        {"room 2", "ab\n", 2, {"a", "b", "\n"}},
        {"8-bit bytes pass", "\xE9t\xE9\r\n", 80, {"\xE9t\xE9\n"}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(lines_of(c.content, c.room), c.lines) << c.what;
}

TEST_F(TextFileTest, LineEndsAcrossTheReadChunks) {
    // Lines of every length around the read buffer's size, so that a CR LF
    // falls across each boundary.
    std::string content;
    std::vector<std::string> expected;
    for (int length = 4090; length < 4100; ++length) {
        content += std::string(static_cast<size_t>(length), 'x') + "\r\n";
        expected.push_back(std::string(static_cast<size_t>(length), 'x') + "\n");
    }
    EXPECT_EQ(lines_of(content, 5000), expected);
}

TEST_F(TextFileTest, AtEndOnlyOnceAReadWentPastTheData) {
    write_file("in", "one\r\n");
    TextFile* file = text_open("in", TextMode::read);
    ASSERT_NE(file, nullptr);
    char line[80];
    EXPECT_FALSE(text_at_end(file));
    EXPECT_TRUE(text_read_line(file, line, sizeof line));
    EXPECT_FALSE(text_at_end(file));
    EXPECT_FALSE(text_read_line(file, line, sizeof line));
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(text_at_end(file));
    EXPECT_FALSE(text_read_line(file, line, sizeof line));
    EXPECT_EQ(text_close(file), 0);
}

TEST_F(TextFileTest, WritesEveryLineEndAsCrLf) {
    TextFile* file = text_open("out", TextMode::write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text_write(file, "one\ntwo\n"), 8);
    EXPECT_EQ(text_write(file, "a\nb", 2), 2);  // a length: only "a\n"
    EXPECT_EQ(text_printf(file, "%-5s|%5.2f|%ld\n", "x", 0.0, 123456789L), 22);
    const std::string long_line(3000, 'y');
    EXPECT_EQ(text_printf(file, "%s\n", long_line.c_str()), 3001);
    EXPECT_EQ(text_write(file, ""), 0);
    char line[8];
    EXPECT_FALSE(text_read_line(file, line, sizeof line));  // written, not read
    EXPECT_EQ(text_close(file), 0);
    EXPECT_EQ(read_file("out"),
              "one\r\ntwo\r\na\r\nx    | 0.00|123456789\r\n" + long_line + "\r\n");
}

TEST_F(TextFileTest, TextsBeyondTheConversionBufferAreWrittenWhole) {
    std::string text;
    std::string stored;
    while (text.size() < 200000) {
        text += "0123456789abcdef\n";
        stored += "0123456789abcdef\r\n";
    }
    TextFile* file = text_open("big", TextMode::write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text_write(file, text.c_str()), static_cast<long>(text.size()));
    const std::string newlines(70000, '\n');
    EXPECT_EQ(text_write(file, newlines.c_str()), 70000);
    EXPECT_EQ(text_close(file), 0);
    std::string expected = stored;
    for (int i = 0; i < 70000; ++i) expected += "\r\n";
    EXPECT_EQ(read_file("big"), expected);
}

struct AppendCase {
    const char* what;
    std::string before;  // empty with `missing`: no file
    bool missing;
    std::string after;
};

TEST_F(TextFileTest, AppendingRemovesACtrlZThatEndsTheFile) {
    const AppendCase cases[] = {
        {"missing file is made", "", true, "new\r\n"},
        {"empty file", "", false, "new\r\n"},
        {"appended after the text", "old\r\n", false, "old\r\nnew\r\n"},
        {"final Ctrl-Z removed", "old\r\n\x1A", false, "old\r\nnew\r\n"},
        {"only the last Ctrl-Z", "old\r\n\x1A\x1A", false, "old\r\n\x1Anew\r\n"},
        {"inner Ctrl-Z stays", "o\x1Ald\r\n", false, "o\x1Ald\r\nnew\r\n"},
        {"a file of one Ctrl-Z", "\x1A", false, "new\r\n"},
    };
    for (const AppendCase& c : cases) {
        std::remove("out");
        if (!c.missing) write_file("out", c.before);
        TextFile* file = text_open("out", TextMode::append);
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_GE(text_descriptor(file), 0);
        EXPECT_EQ(text_write(file, "new\n"), 4) << c.what;
        EXPECT_EQ(text_close(file), 0) << c.what;
        EXPECT_EQ(read_file("out"), c.after) << c.what;
    }
}

// A writer killed in mid-append leaves a torn last line: the next append
// begins a line of its own, so that the torn one stays alone and the next
// text is whole (the reader of JSON Lines skips the one and keeps the other).
TEST_F(TextFileTest, AnAppendBehindATornLineBeginsALineOfItsOwn) {
    const struct {
        const char* before;
        LineEnds ends;
        const char* after;
    } cases[] = {
        {"old\r\n", LineEnds::dos, "old\r\nnew\r\n"},
        {"torn", LineEnds::dos, "torn\r\nnew\r\n"},
        {"torn\r", LineEnds::dos, "torn\r\nnew\r\n"},
        {"{\"type\":\"lo", LineEnds::as_they_are, "{\"type\":\"lo\nnew\n"},
        {"{\"a\":1}\n", LineEnds::as_they_are, "{\"a\":1}\nnew\n"},
        {"", LineEnds::as_they_are, "new\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        write_file("out", c.before);
        TextFile* file = text_open("out", TextMode::append);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(text_append_whole(file, "new\n", 4, c.ends));
        EXPECT_EQ(read_file("out"), c.after);
    }
}

// A result file appears only with its first text whole: a text that does
// not reach it (a failed write, a failed close, the file size limit) leaves
// no file at all, and no file beside it.
TEST_F(TextFileTest, ANewFileIsNeverLeftEmpty) {
    const struct {
        const char* what;
        FileOpKind fails;
    } cases[] = {{"a failed write", op_text_write}, {"a failed close", op_close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile* file = text_open("NEW.JSONL", TextMode::append);
        ASSERT_NE(file, nullptr);
        inject_faults({c.fails, 1, false, ENOSPC});
        EXPECT_FALSE(text_append_whole(file, "{}\n", 3, LineEnds::as_they_are));
        clear_faults();
        EXPECT_EQ(directory_entries(), std::vector<std::string>{});
    }
    // The file size limit: SIGXFSZ is refused, the write fails and nothing
    // stays, neither of a new file nor of an old one's report.
    write_file("OLD.TXT", "old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        refuse_writes_past_the_size_limit();
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string report(1000, 'r');
        int failures = 0;
        for (const char* name : {"NEW.TXT", "OLD.TXT"}) {
            TextFile* file = text_open(name, TextMode::append);
            if (file != nullptr &&
                !text_append_whole(file, report.data(), report.size(), LineEnds::dos) &&
                errno == EFBIG)
                ++failures;
        }
        _exit(failures == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by a signal" : "an append did not fail with EFBIG");
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(read_file("OLD.TXT"), "old\r\n");
}

// Stations that make one new result file at the same moment: one text
// makes the file, the others are appended to it, every one whole.
TEST_F(TextFileTest, StationsMakingOneNewFileAtOnceKeepEveryText) {
    for (int round = 0; round < 5; ++round) {
        constexpr int stations = 4;
        std::vector<pid_t> children;
        for (int s = 0; s < stations; ++s) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const std::string line = std::string(5000, static_cast<char>('a' + s)) + "\n";
                TextFile* file = text_open("ONE.JSONL", TextMode::append);
                _exit(file != nullptr && text_append_whole(file, line.data(), line.size(),
                                                           LineEnds::as_they_are)
                          ? 0
                          : 1);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::vector<std::string> lines;
        std::istringstream text(read_file("ONE.JSONL"));
        std::string line;
        while (std::getline(text, line)) lines.push_back(line);
        ASSERT_EQ(lines.size(), static_cast<size_t>(stations));
        std::sort(lines.begin(), lines.end());
        for (int s = 0; s < stations; ++s)
            EXPECT_EQ(lines[static_cast<size_t>(s)], std::string(5000, static_cast<char>('a' + s)));
        EXPECT_EQ(directory_entries(), std::vector<std::string>{"ONE.JSONL"});
        unlink("ONE.JSONL");
    }
}

TEST_F(TextFileTest, WritingReplacesAndOpensFail) {
    write_file("out", "a much longer old content\r\n");
    TextFile* file = text_open("out", TextMode::write);
    ASSERT_NE(file, nullptr);
    text_write(file, "new\n");
    EXPECT_EQ(text_close(file), 0);
    EXPECT_EQ(read_file("out"), "new\r\n");
    EXPECT_EQ(text_open("missing", TextMode::read), nullptr);
    EXPECT_EQ(text_open(".", TextMode::read), nullptr);  // a directory holds no text
    EXPECT_EQ(text_open("no/such/dir", TextMode::write), nullptr);
    EXPECT_EQ(text_open("no/such/dir", TextMode::append), nullptr);
    // Writes to a file opened for reading are refused.
    TextFile* reading = text_open("out", TextMode::read);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(text_write(reading, "x\n"), -1);
    EXPECT_EQ(text_close(reading), 0);
    EXPECT_EQ(read_file("out"), "new\r\n");
}

// A written text file replaces the name: it is written whole beside it and
// renamed into place by the close, so a symbolic link or a hard link that
// someone planted at the name is replaced, never written through, and a
// write or close that fails leaves the old file as it was, with nothing of
// the new one left beside it.
TEST_F(TextFileTest, WritingReplacesWhatStandsAtTheName) {
    write_file("target", "precious");
    ASSERT_EQ(symlink("target", "link"), 0);
    ASSERT_EQ(symlink("absent", "dangling"), 0);
    ASSERT_EQ(link("target", "hard"), 0);
    for (const char* name : {"link", "dangling", "hard"}) {
        SCOPED_TRACE(name);
        TextFile* file = text_open(name, TextMode::write);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(text_write(file, "new\n"), 4);
        EXPECT_EQ(text_close(file), 0);
        struct stat info;
        ASSERT_EQ(lstat(name, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(read_file(name), "new\r\n");
    }
    EXPECT_EQ(read_file("target"), "precious");
    EXPECT_FALSE(exists("absent"));
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"dangling", "hard", "link", "target"}));

    // A lost write, a failing commit and a name that became a directory
    // before the rename: the old file stays, the new one goes.
    write_file("setup", "old\r\n");
    for (const FileOpKind kind : {op_text_write, op_close}) {
        TextFile* file = text_open("setup", TextMode::write);
        ASSERT_NE(file, nullptr);
        inject_faults({kind, 1, false, EIO});
        text_write(file, "new\n");
        EXPECT_EQ(text_close(file), -1);
        clear_faults();
        EXPECT_EQ(read_file("setup"), "old\r\n");
    }
    TextFile* file = text_open("moved", TextMode::write);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(mkdir("moved", 0755), 0);
    EXPECT_EQ(text_write(file, "new\n"), 4);
    EXPECT_EQ(text_close(file), -1);
    EXPECT_EQ(rmdir("moved"), 0);  // an empty directory, as it was made
    EXPECT_EQ(directory_entries(),
              (std::vector<std::string>{"dangling", "hard", "link", "setup", "target"}));
}

// Appending goes to the file at the name and never through a link there;
// reading may follow one.
TEST_F(TextFileTest, AppendingNeverGoesThroughALink) {
    write_file("target", "precious\r\n");
    ASSERT_EQ(symlink("target", "link"), 0);
    ASSERT_EQ(symlink("absent", "dangling"), 0);
    EXPECT_EQ(text_open("link", TextMode::append), nullptr);
    EXPECT_EQ(text_open("dangling", TextMode::append), nullptr);
    EXPECT_EQ(read_file("target"), "precious\r\n");
    EXPECT_FALSE(exists("absent"));
    TextFile* reading = text_open("link", TextMode::read);
    ASSERT_NE(reading, nullptr);
    char line[32];
    EXPECT_TRUE(text_read_line(reading, line, sizeof line));
    EXPECT_STREQ(line, "precious\n");
    EXPECT_EQ(text_close(reading), 0);
}

// A name typed for the setup file may be a device or a FIFO: opening it must
// neither hang (a FIFO without a writer) nor give an endless line (/dev/zero).
TEST_F(TextFileTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    for (TextMode mode : {TextMode::read, TextMode::write, TextMode::append}) {
        EXPECT_EQ(text_open("pipe", mode), nullptr);
        EXPECT_EQ(text_open("/dev/zero", mode), nullptr);
    }
    EXPECT_EQ(text_open("/dev/null", TextMode::write), nullptr);
    // Nor is a directory replaced.
    ASSERT_EQ(mkdir("directory", 0755), 0);
    EXPECT_EQ(text_open("directory", TextMode::write), nullptr);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"directory", "pipe"}));
}

}  // namespace

namespace {

TEST(StripLineEnd, CutsAtTheFirstCarriageReturnOrLineFeed) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc\r\n", "abc"}, {"\n", ""},      {"abc", "abc"}, {"", ""},
        {"a\rb\n", "a"},    {"a\nb\r", "a"}, {"\r", ""},     {"a b\t\n", "a b\t"},
    };
    for (const auto& c : cases) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.text);
        strip_line_end(text);
        EXPECT_STREQ(text, c.expected) << "from \"" << c.text << "\"";
    }
}

TEST(WriteLine, WritesTheTextAndADosLineEnd) {
    ScopedTempDir dir;
    TextFile* file = text_open("LINES.TXT", TextMode::write);
    ASSERT_NE(file, nullptr);
    EXPECT_GE(write_line("first", file), 0);
    EXPECT_GE(write_line("", file), 0);
    EXPECT_GE(write_line("third", file), 0);
    text_close(file);
    EXPECT_EQ(read_file("LINES.TXT"), "first\r\n\r\nthird\r\n");
}

}  // namespace
