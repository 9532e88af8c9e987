// The in-memory console for tests: the 80 x 25 grid and a queue of scripted
// key codes.
#pragma once

#include <deque>
#include <string>

#include "console/grid_console.h"

// The screen is the grid of GridConsole; the keys come from a script.
class MemoryConsole : public GridConsole {
  public:
    // Takes the next scripted key. An empty queue means the script did not
    // foresee this wait: the on_empty hook decides (by default the process
    // ends with a message naming the screen, which fails the test clearly
    // rather than hanging it). More than 1000 ends of input in a row end the
    // process the same way: some reader is looping on an input that has ended.
    int get_key() override;
    bool key_waiting() override;
    void flush() override { draw_live_line(); }
    void flush_when_due() override {}

    // Scripting.
    void push_key(int code);
    void push_keys(const std::string& text);  // each character one code ('\r' is Return)
    void push_extended(int scan_code);        // 0, then the scan code
    // A key that becomes visible only after key_waiting() has been asked
    // `polls` more times (lets a load run a known number of steps: with N, the
    // first N polls from now see nothing and the next one sees the key). Keys
    // stay in the order pushed; get_key, which waits, takes the next key
    // whether it is visible yet or not.
    void push_key_after_polls(long polls, int code);
    size_t keys_left() const { return keys_.size(); }
    long polls() const { return polls_; }

    // Reading the screen (row_text and grid from GridConsole).
    std::string text_at(int row, int column, int length) const;
    // The row from the column to the end, trailing blanks removed.
    std::string trimmed_from(int row, int column) const;
    std::string screen_text() const;  // all rows, one line each, trailing blanks removed

    // What to do when a key is wanted and none is scripted; returns the code
    // to deliver. The default prints the screen and aborts.
    int (*on_empty)(MemoryConsole&) = nullptr;

  private:
    struct Pending {
        long visible_after_polls;  // the poll count from which key_waiting sees it
        int code;
    };
    std::deque<Pending> keys_;
    long polls_ = 0;
    // Ends of input delivered in a row: a reader that ignores them would
    // otherwise spin for ever once the script has run out.
    int ends_in_a_row_ = 0;
};
