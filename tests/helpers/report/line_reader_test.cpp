// Reading a result file line by line as its bytes arrive: what each line is
// handed over as, in pieces of any size.
#include "helpers/report/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Every line handed over, one a line: "number:text", or for an overlong line
// "number:long first ... tail".
std::string lines_of(std::string_view file, size_t piece, size_t kept_tail = 8) {
    std::string seen;
    LineReader reader(kept_tail, [&](const ReadLine& line) {
        seen += std::to_string(line.number) + ":";
        if (line.overlong)
            seen += std::string("long ") + line.first + " ... " + std::string(line.tail);
        else
            seen += std::string(line.text);
        seen += "\n";
    });
    for (size_t at = 0; at < file.size(); at += piece) reader.add(file.substr(at, piece));
    reader.finish();
    if (reader.data_after_end()) seen += "after the end, line " + std::to_string(reader.end_line());
    return seen;
}

TEST(LineReader, HandsOverEachLineOnceWhateverThePieces) {
    const std::string overlong = "{" + std::string(longest_line, 'x') + "tail end";
    const struct {
        const char* what;
        std::string file;
        std::string lines;
    } cases[] = {
        {"CR LF and LF line ends", "one\r\ntwo\nthree\r\n", "1:one\n2:two\n3:three\n"},
        {"a last line without its end", "one\r\ntwo", "1:one\n2:two\n"},
        {"empty lines count", "\r\n\r\nthree\r\n", "1:\n2:\n3:three\n"},
        {"a lone CR stays in the line", "a\rb\r\n", "1:a\rb\n"},
        {"a byte order mark on the first line only",
         "\xef\xbb\xbf"
         "one\r\n\xef\xbb\xbftwo\r\n",
         "1:one\n2:\xef\xbb\xbftwo\n"},
        // Of the eight bytes kept, the line end's CR is taken away.
        {"an overlong line as its first byte and its end", "a\r\n" + overlong + "\r\nb\r\n",
         "1:a\n2:long { ... ail end\n3:b\n"},
        {"a line of exactly the longest length is kept whole",
         std::string(longest_line, 'y') + "\n", "1:" + std::string(longest_line, 'y') + "\n"},
        {"a Ctrl-Z ends the data",
         "one\r\ntw\x1a"
         "o\r\n",
         "1:one\n2:tw\nafter the end, line 2"},
        {"blanks behind a Ctrl-Z are no data", "one\r\n\x1a\r\n \t\x1a", "1:one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, c.file.size() + 1}) {
            // The overlong cases are read in large pieces only: byte by byte
            // they take long and find nothing more.
            if (c.file.size() > longest_line && piece < 4096) continue;
            SCOPED_TRACE(piece);
            EXPECT_EQ(lines_of(c.file, piece), c.lines);
        }
    }
}

}  // namespace
