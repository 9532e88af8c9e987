// End-to-end harness: runs the built program in a private tmux server at a
// fixed size, types keys into it and reads its screen as tmux (a real
// terminal emulator) shows it.
#pragma once

#include <string>
#include <vector>

class TmuxStation {
  public:
    // Starts the program in `directory` with the given arguments (the default
    // "x" skips the start banner). rows x columns is the terminal's size.
    explicit TmuxStation(const std::string& directory, const std::string& arguments = "x",
                         int rows = 25, int columns = 80, const std::string& program = "");
    ~TmuxStation();
    TmuxStation(const TmuxStation&) = delete;
    TmuxStation& operator=(const TmuxStation&) = delete;

    // Types the characters literally.
    void type(const std::string& text);
    // Presses keys by tmux name: "Enter", "Escape", "BSpace", "F1", "Up", "C-c" ...
    void press(const std::string& key_name);

    // The screen as shown now, one string per row (trailing blanks removed).
    std::vector<std::string> screen();
    std::string row(int row);
    // The text at row and column of the screen now, `length` characters.
    std::string text_at(int row, int column, int length);
    // The row from the column to its end, as the terminal shows it.
    std::string from(int row, int column);
    // Waits until the main menu stands with its prompt.
    bool wait_for_main_menu(int timeout_ms = 10000);
    // Waits until the text stands at the row and column (or, with column -1,
    // anywhere in the row; with row -1, anywhere on the screen). True when
    // seen within the timeout.
    bool wait_for(int row, int column, const std::string& text, int timeout_ms = 10000);
    bool wait_for_text(const std::string& text, int timeout_ms = 10000) {
        return wait_for(-1, -1, text, timeout_ms);
    }
    // Waits until the program has ended; its exit status, or -1 on timeout.
    int wait_for_exit(int timeout_ms = 10000);
    bool running();
    // The screen as one text, for failure messages.
    std::string dump();

  private:
    std::string tmux(const std::string& arguments);
    std::string socket_;
    std::string config_;
};
