// A result file read line by line as its bytes arrive, in pieces of any size
// (a file that stations still append to is read as far as it goes): each
// line is handed over once its end is read, and a line longer than any the
// reader keeps whole is handed over as its first byte and its end. So a file
// of gigabytes, or one with no line end at all, costs no more memory than a
// small one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The longest line kept whole. A report's lines are short; a JSON record
// longer than this is skipped with a warning, and of any longer line only
// its end is looked at (where a report's title may follow a line that was
// never ended). Whatever the file, reading it costs no more memory than this
// and what the page keeps of its reports.
constexpr size_t longest_line = 16 * 1024 * 1024;

// A line as it is handed over, valid only during the call.
struct ReadLine {
    int number = 0;  // 1-based, counting every line begun
    // Without its line end (LF or CR LF); the first line also without the
    // byte order mark that some editors put at the start of a file.
    std::string_view text;
    // Longer than longest_line: text is empty, and of the line only its
    // first byte and its last bytes (as many as the reader keeps, the line
    // end's CR taken away) are known.
    bool overlong = false;
    char first = 0;
    std::string_view tail;
};

// The lines of DOS text: LF or CR LF line ends, and a Ctrl-Z ends the data.
class LineReader {
  public:
    using Take = std::function<void(const ReadLine&)>;
    // Of an overlong line, the last kept_tail bytes are kept.
    LineReader(size_t kept_tail, Take take);

    // The next bytes of the file; every line they end is handed over.
    void add(std::string_view bytes);
    // Hands over the last line when the file ended without its line end.
    void finish();

    // Whether something other than blanks followed a Ctrl-Z, and the line
    // the Ctrl-Z stands on.
    bool data_after_end() const { return data_after_end_; }
    int end_line() const { return end_line_; }

  private:
    void append(std::string_view piece);
    void end_of_line();

    const size_t kept_tail_;
    const Take take_;
    // The line being put together.
    std::string line_;
    bool overlong_ = false;
    char first_ = 0;
    std::string tail_;
    int number_ = 0;               // lines begun so far
    bool ended_ = false;           // a Ctrl-Z was read
    bool data_after_end_ = false;  // and something other than blanks followed
    int end_line_ = 0;
};
