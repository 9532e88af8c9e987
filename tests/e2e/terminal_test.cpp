// The real terminal: the program refuses one that is too small, keeps its
// 80 x 25 layout in a larger one, reads keys as the PC keyboard delivers them
// and gives the terminal back as it found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

const char* const title = "====  QUORVEX Labs LAN Benchmark Program V2.00  ====";
const char* const needs = "vexbench: needs a terminal of at least 80 columns and 24 rows";

bool wait_for_main_menu(TmuxStation& station) {
    return station.wait_for(1, 10, title) && station.wait_for(22, 10, "Please select an item: ");
}

// Runs the program from a shell that reports how it ended and what state the
// terminal was left in. The shell catches SIGINT (rather than ignoring it,
// which the program would inherit) so that it lives on to report.
std::string reporting(const std::string& arguments) {
    return arguments +
           "; echo \"ended=$?\"; if stty -a | tr ' ;' '\\n\\n' | grep -x -q -e -icanon -e -echo; "
           "then echo modes=program; else echo modes=shell; fi; sleep 30";
}

// The screen's text with its rows joined and its blanks dropped: a message
// wider than the terminal is wrapped by it.
std::string joined(TmuxStation& station) {
    std::string text;
    for (const std::string& line : station.screen()) {
        for (const char c : line) {
            if (c != ' ') text += c;
        }
    }
    return text;
}

std::string without_blanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

TEST(TerminalEndToEnd, ATerminalSmallerThan80By24IsRefusedWithStatus1) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), "x", 20, 60);
    EXPECT_EQ(station.wait_for_exit(), 1) << station.dump();
    EXPECT_TRUE(station.wait_for_text("(this one has 60 columns and 20 rows)")) << station.dump();
}

TEST(TerminalEndToEnd, TheRefusalNamesWhatIsNeededAndLeavesTheTerminalAlone) {
    const struct { int rows, columns; } sizes[] = {{20, 60}, {23, 80}, {24, 79}};
    for (const auto& size : sizes) {
        ScopedTempDir dir;
        TmuxStation station(dir.path(), reporting("x"), size.rows, size.columns, VEXBENCH_BINARY);
        const std::string where = std::to_string(size.columns) + " x " + std::to_string(size.rows);
        ASSERT_TRUE(station.wait_for_text("modes=")) << where << "\n" << station.dump();
        const std::string text = joined(station);
        const std::string expected =
            without_blanks(std::string(needs) + " (this one has " + std::to_string(size.columns) +
                           " columns and " + std::to_string(size.rows) + " rows)");
        EXPECT_EQ(text.rfind(expected + "ended=1modes=shell", 0), 0u) << where << "\n"
                                                                      << station.dump();
    }
}

TEST(TerminalEndToEnd, An80By24TerminalShowsTheWholeMainMenu) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), "x", 24, 80);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    EXPECT_TRUE(station.wait_for(19, 10, "X   Exit to DOS")) << station.dump();
    station.type("X");
    ASSERT_TRUE(station.wait_for(18, 10, "Please select an item: ")) << station.dump();
    station.type("X");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

TEST(TerminalEndToEnd, AWiderTerminalStillWrapsAtColumn79) {
    ScopedTempDir dir;
    // The LAN description (item 1) is shown behind "LAN name: " at column 10
    // of row 3: a 79-character value runs 19 characters into row 4.
    std::string lan;
    for (int i = 0; lan.size() < 79; ++i) lan += static_cast<char>('A' + i % 26);
    write_file(dir.path() + "/VEXBENCH.ARG",
               "Unspecified\r\n" + lan +
                   "\r\n\r\n1MB  512  4K  16K\r\n100K\r\n5\r\nTMPXXXXX\r\n"
                   "VEXBENCH.IDX\r\nVEXBENCH.DAT\r\nVEXBENCH.TXT\r\nVEXBENCH.CSV\r\nYes\r\n");
    TmuxStation station(dir.path(), "x", 30, 100);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    EXPECT_EQ(station.row(3), std::string(10, ' ') + "LAN name: " + lan.substr(0, 60))
        << station.dump();
    EXPECT_EQ(station.row(4), lan.substr(60)) << station.dump();
    EXPECT_EQ(station.row(5), std::string(10, ' ') + "1.  Network Speed Load") << station.dump();
    // Nothing is drawn beyond the 80 x 25 screen.
    for (int r = 25; r < 30; ++r) EXPECT_EQ(station.row(r), "") << station.dump();
    // The values are as the file has them, so X leaves at once.
    station.type("X");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

TEST(TerminalEndToEnd, LineInputEchoesWrapsAndEditsWithTheRealKeys) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), "x", 25, 100);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    station.type("l");
    ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
    // Cursor and function keys are ignored, both backspace codes erase.
    station.type("abx");
    station.press("BSpace");
    station.press("Left");
    station.press("F1");
    station.press("Delete");
    station.press("Home");
    station.press("Escape");
    station.type("c");
    station.press("C-h");
    station.type("C");
    ASSERT_TRUE(station.wait_for(10, 35, "abC")) << station.dump();
    EXPECT_EQ(station.row(10), std::string(10, ' ') + "Enter setup file name  : abC")
        << station.dump();
    // The prompt ends at column 34: 45 characters fill the row to column 79,
    // the rest goes on at column 0 of the next row.
    const std::string more = std::string(40, 'n') + "wrapped";
    station.type(more);
    ASSERT_TRUE(station.wait_for(11, 0, "apped")) << station.dump();
    EXPECT_EQ(station.row(10),
              std::string(10, ' ') + "Enter setup file name  : abC" + std::string(40, 'n') + "wr")
        << station.dump();
    EXPECT_EQ(station.row(11), "apped") << station.dump();
    station.press("Enter");
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    // The name was taken as typed (the setup file screen stores it in capitals).
    EXPECT_TRUE(station.wait_for_text("saved in ABC" + std::string(20, 'N'))) << station.dump();
}

TEST(TerminalEndToEnd, FunctionAndCursorKeysDoNotChooseMenuItems) {
    // Their PC scan codes are the codes of menu letters: F8 is 'B', F10 is
    // 'D', Del is 'S', Right is 'M'. Arriving behind a 0 they choose nothing.
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    for (const char* name :
         {"F8", "F10", "Delete", "Right", "Up", "F1", "Home", "PageDown", "Escape"}) {
        station.press(name);
    }
    station.type("l");
    ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
    EXPECT_EQ(station.row(2), std::string(10, ' ') + title) << station.dump();
}

TEST(TerminalEndToEnd, LatinLettersTypedInAUtf8TerminalTakeOneCellEach) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), "x", 25, 80, "env LC_ALL=C.UTF-8 " VEXBENCH_BINARY);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    station.type("l");
    ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
    // The euro sign is beyond the program's 8-bit characters and is dropped.
    station.type("M\u00fcller\u20ac.\u00e9t\u00e9");
    ASSERT_TRUE(station.wait_for(10, -1, "M\u00fcller.\u00e9t\u00e9")) << station.dump();
    EXPECT_EQ(station.row(10),
              std::string(10, ' ') + "Enter setup file name  : M\u00fcller.\u00e9t\u00e9")
        << station.dump();
    // The cursor stands one cell per character behind the prompt.
    station.type("#");
    ASSERT_TRUE(station.wait_for(10, -1, "\u00e9t\u00e9#")) << station.dump();
}

TEST(TerminalEndToEnd, WithoutATerminalTheProgramRefusesAtOnce) {
    ScopedTempDir dir;
    const std::string command = std::string(VEXBENCH_BINARY) + " x </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output.rfind(needs, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST(TerminalEndToEnd, CtrlCEndsTheProgramByTheSignalAndRestoresTheTerminal) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), reporting("x"), 25, 80, "trap true INT; " VEXBENCH_BINARY);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    station.press("C-c");
    ASSERT_TRUE(station.wait_for_text("ended=130")) << station.dump();
    EXPECT_TRUE(station.wait_for_text("modes=shell")) << station.dump();
    // The full screen is gone: the shell's own screen is back.
    for (const std::string& line : station.screen())
        EXPECT_EQ(line.find("QUORVEX"), std::string::npos) << station.dump();
}

TEST(TerminalEndToEnd, ATerminationRestoresTheTerminalToo) {
    ScopedTempDir dir;
    // Started in the background so that the shell can tell its number; its
    // input is the terminal all the same.
    TmuxStation station(dir.path(), reporting("x </dev/tty & echo $! >PID; wait $!"), 25, 80,
                        VEXBENCH_BINARY);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    const pid_t program = static_cast<pid_t>(std::stol(read_file(dir.path() + "/PID")));
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(station.wait_for_text("ended=143")) << station.dump();
    EXPECT_TRUE(station.wait_for_text("modes=shell")) << station.dump();
}

TEST(TerminalEndToEnd, ANormalExitRestoresTheTerminal) {
    ScopedTempDir dir;
    TmuxStation station(dir.path(), reporting("x"), 25, 80, VEXBENCH_BINARY);
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    station.type("x");
    ASSERT_TRUE(station.wait_for(18, 10, "Please select an item: ")) << station.dump();
    station.type("x");
    ASSERT_TRUE(station.wait_for_text("ended=0")) << station.dump();
    EXPECT_TRUE(station.wait_for_text("modes=shell")) << station.dump();
}

}  // namespace
