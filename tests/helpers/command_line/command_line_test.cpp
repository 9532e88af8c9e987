// The command-line library of the helper programs: numbers read strictly,
// texts taken to the program's characters, the options as getopt_long reads
// them with what was wrong said one way, and the usage texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "helpers/command_line/numbers.h"
#include "helpers/command_line/option_reader.h"
#include "helpers/command_line/printable_text.h"
#include "helpers/command_line/usage.h"
#include "support/test_support.h"

namespace {

// Each row goes through both readers: whole_number_in answers with an optional, read_whole_number
// with a problem text and a store through its last argument. The two must accept and refuse the
// same texts, so a change to one that the other does not follow fails here.
TEST(CommandLineNumbers, WholeNumbersWithinTheirRangeAndNothingElse) {
    const struct {
        const char* text;
        long low, high;
        // std::nullopt stands for a refusal of either kind: "1" for the range 2 to 7 is refused
        // just as the malformed "3x" is.
        std::optional<long> value;
    } cases[] = {
        {"2", 2, 7, 2},
        {"7", 2, 7, 7},
        {"1", 2, 7, std::nullopt},
        {"8", 2, 7, std::nullopt},
        {"007", 2, 7, 7},
        {"0", 0, 86400, 0},
        {"", 0, 86400, std::nullopt},
        {"3x", 2, 7, std::nullopt},  // junk after the number
        {"3 ", 2, 7, std::nullopt},
        {" 3", 2, 7, std::nullopt},
        {"+3", 2, 7, std::nullopt},
        {"-1", 0, 86400, std::nullopt},
        {"3.5", 2, 7, std::nullopt},  // a fraction where none is allowed
        {"3.0", 2, 7, std::nullopt},
        {"0x10", 0, 86400, std::nullopt},
        {"1e3", 0, 86400, std::nullopt},
        {"9223372036854775807", 0, LONG_MAX, LONG_MAX},
        {"9223372036854775808", 0, LONG_MAX, std::nullopt},  // overflow, not a wrapped number
        {"18446744073709551618", 0, LONG_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(whole_number_in(c.text, c.low, c.high), c.value);
        // No range in the table reaches below 0, so -5 can be left at the end only if nothing was
        // stored.
        long value = -5;
        const std::string problem = read_whole_number("--levels", c.text, c.low, c.high, value);
        if (c.value) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(value, *c.value);
        } else {
            EXPECT_EQ(problem, "--levels needs a number from " + std::to_string(c.low) + " to " +
                                   std::to_string(c.high));
            EXPECT_EQ(value, -5) << "a refused value is not stored";
        }
    }
}

TEST(CommandLineNumbers, SecondsFromZeroToTheLimitWithAFraction) {
    const struct {
        // A std::string, unlike the table of whole numbers, because the last row is put together
        // at run time: a 1 and 400 zeros.
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"0", 0.0},
        {"86400", 86400.0},
        {"86400.0", 86400.0},
        {"86400.001", std::nullopt},
        {"86401", std::nullopt},
        {"0.25", 0.25},
        {"10.5", 10.5},
        {"2.", 2.0},
        {".5", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},  // no exponent: 1 and then junk
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"5s", std::nullopt},
        {"1.5.2", std::nullopt},
        {"", std::nullopt},
        {"1" + std::string(400, '0'), std::nullopt},  // beyond a double
    };
    for (const auto& c : cases) {
        // Cut to 20 characters, or the row of 401 digits would fill the trace of a failure.
        SCOPED_TRACE("\"" + c.text.substr(0, 20) + "\"");
        // The doubles are compared exactly. That works because each accepted value, such as 0.25
        // or 10.5, has an exact binary form; a row like "0.1" would rest on how the text is
        // rounded.
        EXPECT_EQ(seconds_in(c.text, 86400), c.value);
        // Below the lowest accepted value, 0, so a refused text that was stored all the same would
        // show.
        double value = -1.0;
        const std::string problem = read_seconds("--warmup", c.text, 86400, value);
        if (c.value) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(value, *c.value);
        } else {
            EXPECT_EQ(problem, "--warmup needs a number of seconds from 0 to 86400");
            EXPECT_EQ(value, -1.0);
        }
    }
}

TEST(CommandLineTexts, Latin1FromUtf8OrAsItIs) {
    const struct {
        std::string text;
        // False where the text is proper UTF-8 but has a character above U+00FF. Bytes that are
        // not UTF-8 throughout are no reason to refuse: they count as Latin-1 and come back
        // unchanged.
        bool holds;
        std::string latin1;
    } cases[] = {
        {"plain", true, "plain"},
        {"", true, ""},
        {"unter Last: \xC3\x87\xC3\xA0", true, "unter Last: \xC7\xE0"},  // UTF-8 of Latin-1
        {"\xC2\x80\xC3\xBF", true, "\x80\xFF"},  // the first and the last above ASCII
        {"\xC7\xE0", true, "\xC7\xE0"},          // Latin-1 already: no UTF-8
        {"\xC3\xA9\xFF", true, "\xC3\xA9\xFF"},  // UTF-8 up to a byte that is none: all Latin-1
        {"\xC0\x80", true, "\xC0\x80"},          // an overlong form is no UTF-8
        {"a\xC3", true, "a\xC3"},                // cut short
        {"\xE2\x82\xAC", false, ""},             // the euro sign has no place in Latin-1
        {"\xC4\x80", false, ""},                 // nor the first letter beyond it
        {"\xF0\x9F\x98\x80 smile", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand so that the row of the empty text proves something: latin1 must become
        // "". For a refused text the test does not look at what is left in it.
        std::string latin1 = "untouched";
        EXPECT_EQ(latin1_text(c.text, latin1), c.holds);
        if (c.holds) {
            EXPECT_EQ(latin1, c.latin1);
        }
    }
}

// Control characters are those below 0x20, 0x7F, and the second block from 0x80 to 0x9F. The rows
// stand at the upper edge of that block: \x9f is one, \xA0 is not. The row with a NUL gives its
// length, as the string would otherwise end at the "a".
TEST(CommandLineTexts, ControlCharactersAreFoundAndShownAsQuestionMarks) {
    const struct {
        std::string latin1;
        bool control;
    } cases[] = {
        {"a b", false}, {"", false},       {"\xA0\xC7\xFF", false},
        {"a\tb", true}, {"\x1b[2J", true}, {"\x7f", true},
        {"\x85", true}, {"\x9f", true},    {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latin1);
        EXPECT_EQ(holds_control_character(c.latin1), c.control);
    }
    // A quoted text keeps its UTF-8 letters; its escape sequences lose their ESC.
    EXPECT_EQ(printable("\x1b]0;owned\x07 \xC3\xA9\x7f\r\n"), "?]0;owned? \xC3\xA9???");
}

// The codes 1000 and 1001 lie beyond any character, so these options have a long form only and
// cannot be mixed up with a letter. "--set" and "--seconds" share their first two letters, which
// the row for an ambiguous "--se" needs. getopt_long finds the end of the table by the entry of
// zeros.
const option test_options[] = {
    {"help", no_argument, nullptr, 'h'},       {"output", required_argument, nullptr, 'o'},
    {"set", required_argument, nullptr, 1000}, {"seconds", required_argument, nullptr, 1001},
    {"quiet", no_argument, nullptr, 'q'},      {nullptr, 0, nullptr, 0},
};

// The reader's answers over a command line, one word each: "h", "o=x",
// "set=x", then "| the operands" at the end or "! the problem".
std::string transcript(std::vector<std::string> words, bool in_order = false) {
    // The pointers lead into words, this function's own copy, which must neither change nor go
    // away while the reader is in use.
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    // The null pointer ends the list as it does in a real argv; it is not counted in the number
    // handed to the reader.
    args.push_back(nullptr);
    OptionReader reader(static_cast<int>(words.size()), args.data(), "ho:q", test_options,
                        in_order);
    std::string said;
    for (;;) {
        const int code = reader.next();
        if (code == OptionReader::end) break;
        // Stops at the first problem but keeps what was read before it: "-hx" gives "h ! unknown
        // option -x".
        if (code == OptionReader::refused) return said + "! " + reader.problem();
        // Only the two codes above the characters need a name; the others are their own letter,
        // also when the long form was given, so "--output=x" is told as "o=x".
        said += code == 1000 ? "set" : code == 1001 ? "seconds" : std::string(1, char(code));
        if (reader.value() != nullptr) said += std::string("=") + reader.value();
        said += " ";
    }
    said += "|";
    // Taken from args, not from words: the reader may move the pointers so that operands come
    // last, while words keeps the order as typed. From "a -hq b -- -h" the operands are a, b and
    // -h.
    for (size_t i = static_cast<size_t>(reader.operands_at()); i < words.size(); ++i)
        said += " " + std::string(args[i]);
    return said;
}

TEST(CommandLineOptions, TheFormsGetoptLongTakesAndWhatWasWrong) {
    const struct {
        std::vector<std::string> words;
        // When true, reading ends at the first operand and everything behind it is left alone: in
        // "cmd -h locks --hold" the unknown "--hold" is an operand, not a problem.
        bool in_order;
        std::string said;
    } cases[] = {
        {{"p", "--output=x", "-oy", "-o", "z", "--output", "w", "--out=v"},
         false,
         "o=x o=y o=z o=w o=v |"},
        {{"p", "a", "-hq", "b", "--", "-h"}, false, "h q | a b -h"},  // operands moved last
        {{"p", "--set", "1=x", "--sec=3"}, false, "set=1=x seconds=3 |"},
        {{"cmd", "-h", "locks", "--hold"}, true, "h | locks --hold"},
        {{"p", "-x"}, false, "! unknown option -x"},
        {{"p", "-hx"}, false, "h ! unknown option -x"},
        {{"p", "-xh"}, false, "! unknown option -x"},
        {{"p", "a", "-zq"}, false, "! unknown option -z"},
        {{"p", "--output=--x=y", "-zq"}, false, "o=--x=y ! unknown option -z"},
        {{"p", "-o", "--x=y", "-zq"}, false, "o=--x=y ! unknown option -z"},
        {{"p", "-\xC3\xA9"}, false, "! unknown option -\\xC3"},
        {{"p", "--frob"}, false, "! unknown option --frob"},
        {{"p", "--frob=3"}, false, "! unknown option --frob"},
        {{"p", "--\x1b[2J"}, false, "! unknown option --?[2J"},
        {{"p", "--se=1"}, false, "! ambiguous option --se (--set, --seconds)"},
        {{"p", "--help=yes"}, false, "! --help takes no value"},
        {{"p", "--q=1"}, false, "! --quiet takes no value"},
        {{"p", "-o"}, false, "! -o needs a value"},
        {{"p", "-qo"}, false, "q ! -o needs a value"},
        {{"p", "--output"}, false, "! --output needs a value"},
        {{"p", "--out"}, false, "! --output needs a value"},  // named in full
        {{"p", "--set"}, false, "! --set needs a value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += " " + word;
        SCOPED_TRACE(shown);
        EXPECT_EQ(transcript(c.words, c.in_order), c.said);
    }
    EXPECT_EQ(does_not_go_with("--levels", "load"), "--levels does not go with load");
    // The first list is what was given, the second what is allowed. The answer is a given option
    // that is not allowed, or "" when there is none; with nothing allowed, any given option is
    // foreign.
    EXPECT_EQ(foreign_option({"--seconds", "--levels"}, {"--seconds"}), "--levels");
    EXPECT_EQ(foreign_option({"--seconds"}, {"--seconds", "--levels"}), "");
    EXPECT_EQ(foreign_option({"--hold"}, {}), "--hold");
}

// The name, the usage line and the rest of the help. A wrong command line shows only the first
// two; --help prints the second and third joined, and the third's leading line end makes the blank
// line between them.
const ProgramUsage test_usage{"vexbench-test", "Usage: vexbench-test [-o OUTPUT]\n",
                              "\n  -o  the output\n"};

// The last argument is the rank as text, or null when there is none. Null and "0" give the full
// three lines; "3" gives one line that names the rank and leaves out the usage.
TEST(CommandLineUsage, OneFormForAWrongCommandLineAndOneLineFromARankOtherThanTheFirst) {
    const std::string full =
        "vexbench-test: unknown option -x\n"
        "Usage: vexbench-test [-o OUTPUT]\n"
        "Try 'vexbench-test --help' for more.\n";
    EXPECT_EQ(wrong_command_line_text(test_usage, "unknown option -x", nullptr), full);
    EXPECT_EQ(wrong_command_line_text(test_usage, "unknown option -x", "0"), full);
    EXPECT_EQ(wrong_command_line_text(test_usage, "unknown option -x", "3"),
              "vexbench-test: rank 3: unknown option -x\n");
}

// The program's answer in a child whose standard output is the file: its
// exit status and what it wrote to standard error.
int answer_into(const char* file, int (*answer)()) {
    // A child process, so that turning the two streams to files leaves the test program's own
    // output where it was.
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Emptied at each call, so what a test reads from err.txt comes from its latest answer
        // alone.
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 99 differs from the 0 and 1 the tests expect, so files that could not be opened are not
        // taken for an answer.
        if (out < 0 || err < 0) _exit(99);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // _exit skips the exit handlers and the flushing of stdio buffers, which the child has as
        // copies from the test program. An answer that writes through stdio must therefore flush
        // by itself, or its text never reaches the file.
        _exit(answer());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --help and --version on standard output; one that cannot take them (a
// full disk) makes the answer a failure, said on standard error.
TEST(CommandLineUsage, HelpAndVersionOnStandardOutputOrAFailure) {
    ScopedTempDir dir;
    auto help = [] { return show_help(test_usage); };
    auto version = [] { return show_version(test_usage, "2.0"); };
    EXPECT_EQ(answer_into("out.txt", help), 0);
    EXPECT_EQ(read_file("out.txt"), "Usage: vexbench-test [-o OUTPUT]\n\n  -o  the output\n");
    EXPECT_EQ(read_file("err.txt"), "");
    EXPECT_EQ(answer_into("out.txt", version), 0);
    EXPECT_EQ(read_file("out.txt"), "vexbench-test 2.0\n");
    // Every write to /dev/full fails as on a full disk; a system without that device skips this
    // part.
    if (access("/dev/full", W_OK) == 0) {
        // The plus turns each lambda into a plain function pointer. Two lambdas have two different
        // types and could not stand in one list.
        for (int (*answer)() : {+help, +version}) {
            EXPECT_EQ(answer_into("/dev/full", answer), 1);
            // rfind from position 0 compares the beginning only, so whatever follows the message
            // is left open.
            EXPECT_EQ(
                read_file("err.txt").rfind("vexbench-test: cannot write to standard output", 0), 0u)
                << read_file("err.txt");
        }
    }
}

}  // namespace
