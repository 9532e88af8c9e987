// The real terminal: the program refuses one that is too small, keeps its
// 80 x 25 layout in a larger one, reads keys as the PC keyboard delivers them
// and gives the terminal back as it found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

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

// The network speed load's running count at row 10, column 15, or -1 when
// the row does not show one.
long load_count(TmuxStation& station) {
    static const std::regex shape("^ {15}(\\d+) bytes.*$");
    const std::string line = station.row(10);
    std::smatch match;
    return std::regex_match(line, match, shape) ? std::stol(match[1]) : -1;
}

// Waits until the count shown is above `floor`: the count then, or -1 when the
// load does not get there.
long wait_for_count_above(TmuxStation& station, long floor) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const long count = load_count(station);
        if (count > floor) return count;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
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
    // Cursor and function keys are ignored, both backspace codes erase. A
    // lone ESC is ignored too; it is pressed here before a key sequence,
    // because a letter or digit that follows it within the escape delay
    // makes an Alt key of the two.
    station.type("abx");
    station.press("BSpace");
    station.press("Escape");
    station.press("Left");
    station.press("F1");
    station.press("Delete");
    station.press("Home");
    // Alt with a letter or digit is an extended key as well and types
    // nothing; ESC followed by any other character is ESC, then that
    // character.
    station.press("M-c");
    station.press("M-Z");
    station.press("M-5");
    station.press("Escape .");
    station.type("c");
    station.press("C-h");
    station.type("C");
    ASSERT_TRUE(station.wait_for(10, 35, "ab.C")) << station.dump();
    EXPECT_EQ(station.row(10), std::string(10, ' ') + "Enter setup file name  : ab.C")
        << station.dump();
    // The prompt ends at column 34: 45 characters fill the row to column 79,
    // the rest goes on at column 0 of the next row.
    const std::string more = std::string(39, 'n') + "wrapped";
    station.type(more);
    ASSERT_TRUE(station.wait_for(11, 0, "apped")) << station.dump();
    EXPECT_EQ(station.row(10),
              std::string(10, ' ') + "Enter setup file name  : ab.C" + std::string(39, 'n') + "wr")
        << station.dump();
    EXPECT_EQ(station.row(11), "apped") << station.dump();
    station.press("Enter");
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    // The name was taken as typed (the setup file screen stores it in capitals).
    EXPECT_TRUE(station.wait_for_text("saved in AB.C" + std::string(20, 'N'))) << station.dump();
}

TEST(TerminalEndToEnd, FunctionAndCursorKeysDoNotChooseMenuItems) {
    // Their PC scan codes are the codes of menu letters: F8 is 'B', F10 is
    // 'D', Del is 'S', Right is 'M'. Arriving behind a 0 they choose nothing.
    // ESC comes first: the letter typed last would make an Alt key of it.
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    for (const char* name :
         {"Escape", "F8", "F10", "Delete", "Right", "Up", "F1", "Home", "PageDown"}) {
        station.press(name);
    }
    station.type("l");
    ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
    EXPECT_EQ(station.row(2), std::string(10, ' ') + title) << station.dump();
}

// A terminal sends Alt with a key as ESC and the key's character. Read apart,
// the menus would ignore the ESC and take the character: Alt-X would leave
// the program. On the PC it is an extended key, which chooses nothing.
TEST(TerminalEndToEnd, AltWithALetterOrDigitChoosesNothingOnTheMenus) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    for (const char* name : {"M-x", "M-X", "M-1", "M-s", "M-t"}) station.press(name);
    // Without a setup file the values are not saved, so X asks first.
    station.type("X");
    ASSERT_TRUE(station.wait_for(18, 10, "Please select an item: ")) << station.dump();
    EXPECT_EQ(station.from(6, 10), "The current setup parameters have NOT been saved.")
        << station.dump();
    for (const char* name : {"M-s", "M-x", "M-m", "M-0"}) station.press(name);
    station.type("m");
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    EXPECT_FALSE(exists(dir.path() + "/VEXBENCH.ARG"));
    station.type("x");
    ASSERT_TRUE(station.wait_for(18, 10, "Please select an item: ")) << station.dump();
    station.type("x");
    EXPECT_EQ(station.wait_for_exit(), 0) << station.dump();
}

// Any key answers the start banner, an Alt key as one key: what it is made of
// is not left behind for the main menu.
TEST(TerminalEndToEnd, AnAltKeyAnswersAPauseAsOneKey) {
    // Left over, x would open the exit screen, 1 start a load and l the setup
    // file screen, which the next key would be typed into.
    for (const char* name : {"M-x", "M-1", "M-l"}) {
        SCOPED_TRACE(name);
        ScopedTempDir dir;
        TmuxStation station(dir.path(), "");
        ASSERT_TRUE(station.wait_for(12, 10, "Press any key for the main menu.")) << station.dump();
        station.press(name);
        ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
        station.type("l");
        ASSERT_TRUE(station.wait_for(10, 10, "Enter setup file name  : ")) << station.dump();
        station.type("q");
        ASSERT_TRUE(station.wait_for(10, 35, "q")) << station.dump();
        EXPECT_EQ(station.from(10, 35), "q") << station.dump();
    }
}

// The load asks for ESC before every step and throws any other key away; an
// Alt key is two codes, neither of them ESC. A lone ESC ends the run.
TEST(TerminalEndToEnd, ALoadRunsOnThroughAltKeysAndStopsOnALoneEsc) {
    ScopedTempDir dir;
    TmuxStation station(dir.path());
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
    station.type("1");
    ASSERT_TRUE(station.wait_for(5, 15, "Load type : Network Speed Load")) << station.dump();
    ASSERT_GT(wait_for_count_above(station, 0), 0) << station.dump();
    station.press("M-x");
    station.press("M-1");
    // Read apart, Alt-X's ESC would have ended the run and the count would
    // stand still.
    long count = load_count(station);
    for (int i = 0; i < 3; ++i) {
        count = wait_for_count_above(station, count);
        ASSERT_GT(count, 0) << station.dump();
    }
    EXPECT_EQ(station.from(17, 15), "") << station.dump();
    EXPECT_EQ(station.from(20, 15), "") << station.dump();
    station.press("Escape");
    ASSERT_TRUE(station.wait_for(20, 15, "Continue load? [Y/N]")) << station.dump();
    EXPECT_TRUE(station.wait_for(17, 15, "       ends at: ")) << station.dump();
    station.type("n");
    ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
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

// The program started with the arguments and no terminal: its exit status
// (-1 when it did not exit) and all it wrote.
CommandOutput run_without_terminal(const std::string& arguments) {
    return command_output(std::string(VEXBENCH_BINARY) + " " + arguments + " </dev/null 2>&1");
}

TEST(TerminalEndToEnd, WithoutATerminalTheProgramRefusesAtOnce) {
    ScopedTempDir dir;
    const CommandOutput run = run_without_terminal("x");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind(needs, 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// --cache takes one of its three modes, before the terminal is looked at;
// with a mode it is taken, and the program goes on to its terminal.
TEST(TerminalEndToEnd, TheCacheOptionTakesKeepDropOrDirect) {
    ScopedTempDir dir;
    const struct {
        const char* arguments;
        int status;
        const char* output;
    } cases[] = {
        {"--cache", 2, "vexbench: --cache takes keep, drop or direct\n"},
        {"--cache sometimes", 2, "vexbench: --cache takes keep, drop or direct\n"},
        {"x --cache=", 2, "vexbench: --cache takes keep, drop or direct\n"},
        {"--cache drop", 1, needs},
        {"--cache=direct x", 1, needs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandOutput run = run_without_terminal(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
    }
}

// What cannot serve as the program's terminal is named in the refusal: a
// terminal type that cannot move the cursor to a row and column (it would
// show every screen on one line) or that is not known at all, or standard
// input or output that is not a terminal. Each is refused with status 1
// before the terminal is touched.
TEST(TerminalEndToEnd, TheRefusalNamesWhatCannotServeAsTheTerminal) {
    const std::string cannot_address =
        "vexbench: cannot use the terminal type \"dumb\" (it cannot move the cursor to a row "
        "and column)";
    const struct {
        const char* program;
        const char* redirection;
        std::string message;
    } cases[] = {
        {"env TERM=dumb ", "", cannot_address},
        {"env TERM=no-such-terminal ", "",
         "vexbench: cannot use the terminal type \"no-such-terminal\""},
        {"", " </dev/null", std::string(needs) + " (standard input is not a terminal)"},
        {"", " >OUT", std::string(needs) + " (standard output is not a terminal)"},
        {"", " </dev/null >OUT",
         std::string(needs) + " (standard input and output are not a terminal)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + "vexbench" + c.redirection);
        ScopedTempDir dir;
        // Wide enough for the message on one row: a blank line or anything
        // else written to the terminal would show between it and the report.
        TmuxStation station(dir.path(), reporting(std::string("x") + c.redirection), 25, 160,
                            std::string(c.program) + VEXBENCH_BINARY);
        ASSERT_TRUE(station.wait_for_text("modes=")) << station.dump();
        EXPECT_EQ(station.row(0), c.message) << station.dump();
        EXPECT_EQ(station.row(1), "ended=1") << station.dump();
        EXPECT_EQ(station.row(2), "modes=shell") << station.dump();
        if (std::string(c.redirection).find(">OUT") != std::string::npos) {
            EXPECT_EQ(file_size(dir.path() + "/OUT"), 0);
        }
    }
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

// A load's work file goes with the program when a termination or a hang-up
// ends it (a closed terminal, a shutdown); the operator's Ctrl-C leaves it,
// as the program always has. The terminal is restored in every case.
TEST(TerminalEndToEnd, ATerminationOrHangUpDuringALoadTakesItsWorkFileAway) {
    const struct {
        int signal_number;
        bool work_file_stays;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal_number);
        ScopedTempDir dir;
        // Ctrl-C at the terminal; the others sent to the program, started in
        // the background so that the shell can tell its number (a job in
        // the background ignores Ctrl-C).
        const bool interrupt = c.signal_number == SIGINT;
        TmuxStation station(
            dir.path(), reporting(interrupt ? "x" : "x </dev/tty & echo $! >PID; wait $!"), 25, 80,
            interrupt ? std::string("trap true INT; ") + VEXBENCH_BINARY : VEXBENCH_BINARY);
        ASSERT_TRUE(wait_for_main_menu(station)) << station.dump();
        station.type("1");
        ASSERT_TRUE(station.wait_for_text("Load starts at")) << station.dump();
        const auto work_files = [&dir] {
            std::vector<std::string> found;
            for (const std::string& name : entries_besides_records(dir.path()))
                if (name.rfind("TMP", 0) == 0) found.push_back(name);
            return found;
        };
        ASSERT_EQ(work_files().size(), 1u);
        if (interrupt) {
            station.press("C-c");
        } else {
            const pid_t program = static_cast<pid_t>(std::stol(read_file(dir.path() + "/PID")));
            ASSERT_EQ(kill(program, c.signal_number), 0);
        }
        ASSERT_TRUE(station.wait_for_text("ended=" + std::to_string(128 + c.signal_number)))
            << station.dump();
        EXPECT_TRUE(station.wait_for_text("modes=shell")) << station.dump();
        EXPECT_EQ(work_files().size(), c.work_file_stays ? 1u : 0u);
    }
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
