// The console device: an exact 80 x 25 text screen and the keyboard.
//
// The program draws into an 80 x 25 grid in the top left corner of the
// terminal, whatever the terminal's size: texts wrap at column 79, a line feed
// goes to column 0 of the next row, a carriage return to column 0 of the same
// row, and text written past the bottom row scrolls the grid up. The real
// device mirrors the grid onto the terminal; the memory device keeps only the
// grid and a queue of scripted keys, so tests can read what a person would see.
#pragma once

#include <cstddef>

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

// Key codes as the program sees them: 8-bit codes; a function or cursor key
// arrives as two codes, 0 and then its PC scan code.
namespace key {
constexpr int extended = 0;
constexpr int backspace = 8;
constexpr int enter = 13;
constexpr int escape = 27;
constexpr int end_of_input =
    -1;  // the keyboard has no more input (memory device, or a closed terminal)
constexpr int up = 72, down = 80, left = 75, right = 77;
constexpr int f1 = 59, f10 = 68;
constexpr int home = 71, end = 79, page_up = 73, page_down = 81, insert = 82, del = 83;
}  // namespace key

// A line that stays at its place while long work runs and changes with
// every step of it: a load's counts at row 10, the build's progress line. A
// load steps some hundred thousand times a second, while a person sees the
// screen only when the terminal is brought up to date (every 20 ms while a
// load runs) and a test only when it reads the grid. So a step only marks the
// line stale, with one store, and the device puts the text together and
// writes it at its place when the screen is next shown or read, and before
// any other output, cursor move or blanking: every look at the screen, the
// cursor behind the line included, finds what writing the line at every step
// would have left.
class LiveLine {
  public:
    // Set by the work when the line would read differently; cleared by the
    // device when it writes the line.
    bool stale = false;
    // The text as it stands now, put into `text` (room characters with the
    // terminator); returns its length.
    virtual size_t render(char* text, size_t room) const = 0;

  protected:
    ~LiveLine() = default;
};

// The room a device gives a live line's text: the widest line in use with
// numbers of any width.
constexpr size_t live_line_room = 128;

// The waits at which the program asks its operator something: a key only to
// go on once a screen has been read, the Y or N of "Continue load? [Y/N] ",
// a line of text (the TIMED Test's type of load).
enum class OperatorQuestion { any_key, continue_load, text_line };
// The answer of a device that leaves the question to the keyboard.
constexpr int ask_the_keyboard = -2;

class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    virtual void move_cursor(int row, int column) = 0;
    virtual int cursor_row() const = 0;
    virtual int cursor_column() const = 0;
    // Writes at the cursor; the cursor moves behind the text. Code 7 rings
    // the bell and is not shown.
    virtual void write_text(const char* text, size_t length) = 0;
    // Blanks the rectangle, corners included; the cursor stays.
    virtual void blank_window(int top, int left, int bottom, int right) = 0;
    // Waits for one key code (see namespace key).
    virtual int get_key() = 0;
    // True when a key code is waiting; never waits, consumes nothing.
    virtual bool key_waiting() = 0;
    // Makes everything written so far visible, a stale live line included.
    // The real device also does this itself before it waits for a key, and
    // once a change has waited 20 ms (checked when the program writes or asks
    // key_waiting, and every 20 ms while a live line is installed), so that a
    // load's counts keep up without every step going to the terminal.
    virtual void flush() = 0;
    // Brings the terminal up to date when a change has waited 20 ms, for
    // long work that neither writes nor asks for keys (the data base build).
    virtual void flush_when_due() = 0;
    // Installs the live line with its first character at the row and column,
    // or with nullptr takes the installed one away, writing it first when it
    // is stale. One line at a time; the line must outlive its installation.
    virtual void set_live_line(int row, int column, LiveLine* line) = 0;

    // A device that answers for the operator (vexbench-run's) gives its
    // answer to a question here: the key code, or ask_the_keyboard, which
    // the terminal and the test console give for every question, so that
    // the keys decide. At a text_line question such a device gives the line
    // through answer_line instead (nullptr: the keys decide).
    virtual int answer(OperatorQuestion question) {
        (void)question;
        return ask_the_keyboard;
    }
    virtual const char* answer_line() { return nullptr; }
    // A warning an action raised, as the screen shows it. A device with
    // someone to tell besides the screen (vexbench-run's standard error)
    // passes it on at once.
    virtual void note_warning(const char* text) { (void)text; }
};

// Where a device keeps its live line, and the drawing that both devices share.
struct LiveLineSpot {
    int row = 0, column = 0;
    LiveLine* line = nullptr;

    // True when the line must be written: its text and length are then in
    // `text` and the line is no longer stale.
    bool take(char (&text)[live_line_room], size_t& length) {
        if (line == nullptr || !line->stale) return false;
        line->stale = false;
        length = line->render(text, sizeof text);
        return true;
    }
};

// The device that the console layer has installed for the program's screens
// (console/console_io.h), or nullptr while none is. A wait of the platform's
// own (the retrying lock sleeping between its requests) shows what was
// written before it, as every wait of the program does.
ConsoleDevice* installed_console_device();
void set_installed_console_device(ConsoleDevice* device);
