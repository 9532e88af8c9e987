// The grid is the truth: every write goes into the ScreenGrid first, and the
// rows it changes are copied onto ncurses' standard screen when the terminal
// is next brought up to date. ncurses never wraps or scrolls on its own here,
// so the program's screen is the same 80 x 25 layout whatever the terminal's
// width.
//
// Keys are read through a 1 x 1 pad that nothing is drawn on: reading from a
// window makes ncurses refresh that window first, and the device decides
// itself when the terminal is brought up to date: before it waits for a key,
// when asked (flush), and when a change has waited 20 ms, so that what a load
// shows keeps up with it while its steps do not wait on the terminal.
//
// A load asks for a key at every step, some hundred thousand times a second,
// and its count line changes as often. Neither may cost a step much: the count
// line is the live line, written into the grid only when the terminal is
// brought up to date (every 20 ms while it is installed); a write only marks
// the cells it changed, which reach ncurses once per refresh; and most asks
// for a key only count down to the next look at the clock (look()).
#define NCURSES_WIDECHAR 1

#include "platform/terminal_console.h"

#include <curses.h>
#include <term.h>
// term.h names every capability by a macro; this one is also a name here.
#undef columns
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "platform/monotonic_clock.h"
#include "platform/poll_pacing.h"
#include "platform/screen_grid.h"
#include "platform/signal_cleanup.h"

namespace {

constexpr int least_columns = 80;
// The program uses no row below 23, so the common 80 x 24 terminal will do.
constexpr int least_rows = 24;
constexpr int64_t refresh_interval_ns = 20'000'000;
constexpr int64_t key_poll_interval_ns = 1'000'000;
constexpr int escape_delay_ms = 25;
constexpr int continuation_wait_ms = 50;

struct ScanCode {
    int curses_key;
    int scan_code;
};

// The function, cursor and editing keys as the PC keyboard numbers them. The
// keypad's corner keys and the Find and Select keys that some terminals send
// for Home and End count as those keys.
constexpr ScanCode scan_codes[] = {
    {KEY_UP, key::up},         {KEY_DOWN, key::down},       {KEY_LEFT, key::left},
    {KEY_RIGHT, key::right},   {KEY_HOME, key::home},       {KEY_END, key::end},
    {KEY_PPAGE, key::page_up}, {KEY_NPAGE, key::page_down}, {KEY_IC, key::insert},
    {KEY_DC, key::del},        {KEY_A1, key::home},         {KEY_A3, key::page_up},
    {KEY_C1, key::end},        {KEY_C3, key::page_down},    {KEY_FIND, key::home},
    {KEY_SELECT, key::end},    {KEY_F(1), key::f1},         {KEY_F(2), key::f1 + 1},
    {KEY_F(3), key::f1 + 2},   {KEY_F(4), key::f1 + 3},     {KEY_F(5), key::f1 + 4},
    {KEY_F(6), key::f1 + 5},   {KEY_F(7), key::f1 + 6},     {KEY_F(8), key::f1 + 7},
    {KEY_F(9), key::f1 + 8},   {KEY_F(10), key::f10},
};

// Alt with a letter or digit is an extended key on the PC too. Its second
// code numbers the key's place on its row of the keyboard, from the row's
// first key; the digits' codes come after all others.
struct AltRow {
    const char* keys;
    int first_scan_code;
};

constexpr AltRow alt_rows[] = {
    {"QWERTYUIOP", 16},
    {"ASDFGHJKL", 30},
    {"ZXCVBNM", 44},
    {"1234567890", 120},
};

// What the signal handlers need, kept where they can reach it without
// calling into ncurses (which is not safe inside a handler).
volatile sig_atomic_t terminal_active = 0;
int terminal_fd = -1;
termios shell_modes;
char restore_bytes[512];
size_t restore_length = 0;

void add_restore_bytes(const char* capability) {
    if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) return;
    const size_t length = std::strlen(capability);
    if (restore_length + length > sizeof restore_bytes) return;
    std::memcpy(restore_bytes + restore_length, capability, length);
    restore_length += length;
}

// Puts the terminal back the way the shell had it, with nothing but
// async-signal-safe calls: the saved modes and the terminal's own strings for
// normal video, a normal cursor, keypad off and leaving the full-screen mode.
void restore_terminal_raw() {
    if (!terminal_active) return;
    terminal_active = 0;
    size_t done = 0;
    while (done < restore_length) {
        const ssize_t n = write(terminal_fd, restore_bytes + done, restore_length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    tcsetattr(terminal_fd, TCSADRAIN, &shell_modes);
}

// Ctrl-C, Ctrl-\, a hangup or a termination: the files that must not outlive
// the program are removed (a load's work file only when the program is
// terminated or hung up: the operator's Ctrl-C leaves it) and the terminal
// is restored, then the program ends by the signal as it would without this
// handler.
extern "C" void end_by_signal(int signal_number) {
    const int saved_errno = errno;
    remove_noted_files(signal_number);
    restore_terminal_raw();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved_errno;
}

// A signal that was ignored when the program started (nohup, a background
// job) stays ignored.
void catch_signal(int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// With the terminal gone there is no one to answer: the program ends the way
// a hangup ends it.
[[noreturn]] void end_as_hangup() {
    remove_noted_files(SIGHUP);
    if (terminal_active) {
        endwin();
        terminal_active = 0;
    }
    std::signal(SIGHUP, SIG_DFL);
    std::raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

class TerminalConsole final : public ConsoleDevice {
  public:
    void start(WINDOW* input, bool latin1_shown, bool utf8) {
        input_ = input;
        latin1_shown_ = latin1_shown;
        utf8_ = utf8;
        // ncurses starts from a blank screen; the grid may already hold text.
        mark_all();
        mark_dirty();
    }

    void move_cursor(int row, int column) override {
        draw_live_line();
        grid_.move_cursor(row, column);
        mark_dirty();
    }
    // The cursor stands behind a live line once it is written. The device
    // itself is never const (there is one, made at its first use), so a look
    // at the cursor may write the line.
    int cursor_row() const override {
        const_cast<TerminalConsole*>(this)->draw_live_line();
        return grid_.row();
    }
    int cursor_column() const override {
        const_cast<TerminalConsole*>(this)->draw_live_line();
        return grid_.column();
    }

    void write_text(const char* text, size_t length) override {
        draw_live_line();
        put_text(text, length);
        flush_when_due(coarse_monotonic_ns());
    }

    void blank_window(int top, int left, int bottom, int right) override {
        draw_live_line();
        grid_.blank(top, left, bottom, right);
        const int first = left < 0 ? 0 : left;
        const int last = right < screen_columns ? right : screen_columns - 1;
        if (first <= last) {
            for (int r = top < 0 ? 0 : top; r <= bottom && r < screen_rows; ++r) {
                mark_span(r, first, last);
            }
        }
        mark_dirty();
        flush_when_due(coarse_monotonic_ns());
    }

    int get_key() override {
        if (pending_count_ == 0) {
            flush();
            read_key(true);
        }
        return take_pending();
    }

    bool key_waiting() override {
        if (pending_count_ > 0) return true;
        // Most asks of a fast load only count down; see look().
        if (!pacing_.ask()) return false;
        return look();
    }

    void flush() override {
        draw_live_line();
        if (dirty_ && terminal_active) {
            draw_marked_rows();
            wmove(stdscr, grid_.row() < LINES ? grid_.row() : LINES - 1,
                  grid_.column() < COLS ? grid_.column() : COLS - 1);
            wrefresh(stdscr);
            dirty_ = false;
        }
        // The next look: at the next change, or 20 ms on while a live line
        // is installed, whose changes the device is not told of.
        if (!dirty_) {
            refresh_due_ns_ =
                live_.line != nullptr ? coarse_monotonic_ns() + refresh_interval_ns : never;
        }
    }

    void flush_when_due() override { flush_when_due(coarse_monotonic_ns()); }

    void set_live_line(int row, int column, LiveLine* line) override {
        draw_live_line();
        live_ = LiveLineSpot{row, column, line};
        if (line != nullptr) due_within_interval(coarse_monotonic_ns());
    }

    // After the terminal changed its size ncurses has resized its screen;
    // the grid is drawn again onto what is now visible.
    void redraw() {
        mark_all();
        clearok(curscr, TRUE);
        mark_dirty();
    }

  private:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();

    // Puts the text into the grid and marks what it changed.
    void put_text(const char* text, size_t length) {
        const int row = grid_.row(), column = grid_.column();
        const int bells = grid_.write(text, length);
        if (grid_.scrolled()) {
            mark_all();
        } else if (grid_.row() == row && static_cast<size_t>(grid_.column() - column) == length) {
            // Only ordinary characters within the row end up exactly length
            // cells further on: a control or a wrap would have moved the
            // cursor elsewhere. This is the count line of a load.
            if (length > 0) mark_span(row, column, grid_.column() - 1);
        } else {
            // Lines or wraps: the rows from the first to the last touched.
            for (int r = row; r <= grid_.row(); ++r) mark_span(r, 0, screen_columns - 1);
        }
        mark_dirty();
        if (bells > 0 && terminal_active) {
            // The text before the bell is shown before it sounds.
            flush();
            for (int i = 0; i < bells; ++i) beep();
        }
    }

    void mark_dirty() {
        if (dirty_) return;
        dirty_ = true;
        due_within_interval(coarse_monotonic_ns());
    }

    void due_within_interval(int64_t now) {
        if (now + refresh_interval_ns < refresh_due_ns_)
            refresh_due_ns_ = now + refresh_interval_ns;
    }

    // Every so many asks for a key (as the pacing has it) the device looks
    // at the time: it brings the terminal up to date when that is due and
    // asks the terminal for keys, at most once a millisecond while none
    // arrives (sooner than anyone notices, and a poll is a system call).
    // Reading even the coarse clock at every ask made a poll cost 5.0 ns
    // rather than 2.7, 1.5 % of the hard disk access load's step. The look
    // reads the exact clock; the refresh times come from the coarse one,
    // which lags it by a tick (4 ms) at most, so a refresh may come that
    // much early.
    bool look() {
        const int64_t now = monotonic_ns();
        pacing_.looked(now);
        flush_when_due(now);
        if (now - last_empty_poll_ns_ < key_poll_interval_ns) return false;
        if (read_key(false)) {
            pacing_.look_at_next_ask();
            return true;
        }
        last_empty_poll_ns_ = now;
        return false;
    }

    // Output that goes on without a wait in between (a load's counts, the
    // progress of the data base build) is shown once it has been held for
    // 20 ms: soon enough to follow, and a screen drawn at once still reaches
    // the terminal in one piece when the program next waits.
    void flush_when_due(int64_t now) {
        if (now >= refresh_due_ns_) flush();
    }

    void draw_live_line() {
        char text[live_line_room];
        size_t length = 0;
        if (!live_.take(text, length)) return;
        grid_.move_cursor(live_.row, live_.column);
        put_text(text, length);
        mark_dirty();
    }

    // Each row keeps the span of columns changed since the terminal was last
    // brought up to date; first > last when nothing in the row changed.
    void mark_span(int row, int first, int last) {
        RowSpan& span = changed_[static_cast<size_t>(row)];
        if (first < span.first) span.first = first;
        if (last > span.last) span.last = last;
    }

    void mark_all() {
        for (RowSpan& span : changed_) span = RowSpan{0, screen_columns - 1};
    }

    // Copies the changed cells onto ncurses' screen, which sends the terminal
    // only what differs from what it shows.
    void draw_marked_rows() {
        for (int r = 0; r < screen_rows; ++r) {
            RowSpan& span = changed_[static_cast<size_t>(r)];
            for (int c = span.first; c <= span.last; ++c) draw_cell(r, c);
            span = RowSpan{};
        }
    }

    void draw_cell(int row, int column) {
        if (!terminal_active || row >= LINES || column >= COLS) return;
        const auto c = static_cast<unsigned char>(grid_.at(row, column));
        if (c >= ' ' && c < 127) {
            mvwaddch(stdscr, row, column, c);
        } else if (c >= 160 && latin1_shown_) {
            // The program's 8-bit characters are Latin-1, which are the first
            // 256 code points: one cell each, as on the PC screen.
            const wchar_t wide[2] = {static_cast<wchar_t>(c), L'\0'};
            cchar_t cell;
            setcchar(&cell, wide, A_NORMAL, 0, nullptr);
            mvwadd_wch(stdscr, row, column, &cell);
        } else {
            mvwaddch(stdscr, row, column, '?');
        }
    }

    void add_pending(int code) {
        pending_[(pending_first_ + pending_count_++) % pending_.size()] = code;
    }

    int take_pending() {
        const int code = pending_[pending_first_];
        pending_first_ = (pending_first_ + 1) % pending_.size();
        --pending_count_;
        return code;
    }

    // Reads terminal input until one key gives codes (queued in pending_).
    // Without `wait` it returns false as soon as no input is there.
    bool read_key(bool wait) {
        if (!terminal_active) {
            if (wait) end_as_hangup();
            return false;
        }
        int unexplained_errors = 0;
        for (;;) {
            wtimeout(input_, wait ? -1 : 0);
            errno = 0;
            const int typed = wgetch(input_);
            if (typed == ERR) {
                if (!wait) return false;
                if (errno == EINTR) continue;
                if (terminal_hung_up() || ++unexplained_errors > 100) end_as_hangup();
                continue;
            }
            unexplained_errors = 0;
            if (typed == KEY_RESIZE) {
                redraw();
                if (wait) flush();
                continue;
            }
            if (typed > 255) {
                if (typed == KEY_ENTER) {
                    add_pending(key::enter);
                } else if (typed == KEY_BACKSPACE) {
                    add_pending(key::backspace);
                } else {
                    const int scan = pc_scan_code(typed);
                    if (scan < 0) continue;
                    add_pending(key::extended);
                    add_pending(scan);
                }
                return true;
            }
            if (typed == key::escape) {
                take_escape();
                return true;
            }
            // Return and line feed are both Return, the two backspace codes
            // are one. A NUL would read as the first half of an extended key,
            // so it is dropped.
            int code = typed;
            if (code >= 0x80 && utf8_ && !decode_utf8(code)) continue;
            if (code == '\r' || code == '\n') {
                add_pending(key::enter);
            } else if (code == 127 || code == 8) {
                add_pending(key::backspace);
            } else if (code == 0) {
                continue;
            } else {
                add_pending(code);
            }
            return true;
        }
    }

    // A terminal sends Alt with a key as ESC followed by the key's character,
    // both at once. ncurses hands over an ESC only after it has waited its
    // escape delay for the rest of a cursor or function key's sequence, so a
    // character sent with the ESC is queued by then and is taken without
    // waiting again: a lone ESC costs no more than the escape delay, in a
    // load as at a menu. ESC with a letter or digit becomes the PC's Alt key
    // (0 and its scan code); anything else behind the ESC is left to be read
    // as the next key.
    void take_escape() {
        wtimeout(input_, 0);
        const int next = wgetch(input_);
        const int scan = next == ERR ? -1 : alt_scan_code(next);
        if (scan >= 0) {
            add_pending(key::extended);
            add_pending(scan);
            return;
        }
        if (next != ERR) ungetch(next);
        add_pending(key::escape);
    }

    // A UTF-8 terminal sends a character beyond ASCII as several bytes. The
    // program's characters are Latin-1, the first 256 code points: those are
    // delivered as one code, the others cannot be held and are dropped
    // (false). A byte that does not begin a well-formed sequence is taken as
    // the Latin-1 character it is, as a Latin-1 terminal would mean it.
    bool decode_utf8(int& code) {
        const int lead = code;
        const int follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                           : lead >= 0xE0 && lead <= 0xEF ? 2
                           : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                          : 0;
        if (follow == 0) return true;
        int value = lead & (0x3F >> follow);
        for (int i = 0; i < follow; ++i) {
            // The rest of the character is normally there already; a short
            // wait covers a slow line.
            wtimeout(input_, continuation_wait_ms);
            const int next = wgetch(input_);
            if (next == ERR || next < 0x80 || next > 0xBF) {
                if (next != ERR) ungetch(next);
                return true;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (value > 255) return false;
        code = value;
        return true;
    }

    static bool terminal_hung_up() {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) < 0) return false;
        return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    ScreenGrid grid_;
    WINDOW* input_ = nullptr;
    bool latin1_shown_ = false;
    bool utf8_ = false;
    bool dirty_ = false;
    // When the terminal must next be brought up to date: 20 ms after the
    // first change not yet shown, or after the last look while a live line
    // is installed; never when there is nothing to show.
    int64_t refresh_due_ns_ = never;
    LiveLineSpot live_;
    // Far in the past, so that the first ask goes to the terminal.
    int64_t last_empty_poll_ns_ = -key_poll_interval_ns;
    PollPacing pacing_;
    struct RowSpan {
        int first = screen_columns;
        int last = -1;
    };
    std::array<RowSpan, screen_rows> changed_{};
    // An extended key gives two codes at once.
    std::array<int, 4> pending_{};
    size_t pending_first_ = 0;
    size_t pending_count_ = 0;
};

TerminalConsole& terminal() {
    static TerminalConsole device;
    return device;
}

bool terminal_size(int& rows, int& columns) {
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

// True when the locale can show every Latin-1 letter in one cell.
bool latin1_can_be_shown() {
    for (wchar_t c = 160; c <= 255; ++c) {
        if (wcwidth(c) != 1) return false;
    }
    return true;
}

}  // namespace

int pc_scan_code(int curses_key) {
    for (const ScanCode& entry : scan_codes) {
        if (entry.curses_key == curses_key) return entry.scan_code;
    }
    return -1;
}

int alt_scan_code(int character) {
    if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
    // Only printable ASCII can be one of the keys; strchr would also find
    // the terminator, or a key code cut to a char.
    if (character <= ' ' || character >= 127) return -1;
    for (const AltRow& row : alt_rows) {
        const char* place = std::strchr(row.keys, character);
        if (place != nullptr) return row.first_scan_code + static_cast<int>(place - row.keys);
    }
    return -1;
}

ConsoleDevice* start_terminal_console() {
    if (terminal_active) return &terminal();
    const bool input_is_terminal = isatty(STDIN_FILENO) != 0;
    const bool output_is_terminal = isatty(STDOUT_FILENO) != 0;
    if (!input_is_terminal || !output_is_terminal) {
        const char* what = input_is_terminal    ? "standard output is"
                           : output_is_terminal ? "standard input is"
                                                : "standard input and output are";
        std::fprintf(stderr,
                     "vexbench: needs a terminal of at least %d columns and %d rows "
                     "(%s not a terminal)\n",
                     least_columns, least_rows, what);
        return nullptr;
    }
    int rows = 0, columns = 0;
    if (terminal_size(rows, columns) && (rows < least_rows || columns < least_columns)) {
        std::fprintf(stderr,
                     "vexbench: needs a terminal of at least %d columns and %d rows "
                     "(this one has %d columns and %d rows)\n",
                     least_columns, least_rows, columns, rows);
        return nullptr;
    }
    if (tcgetattr(STDOUT_FILENO, &shell_modes) != 0) {
        std::fprintf(stderr, "vexbench: cannot read the terminal's settings: %s\n",
                     std::strerror(errno));
        return nullptr;
    }
    // Character classes only: numbers keep the C locale's decimal point.
    std::setlocale(LC_CTYPE, "");
    const char* type = std::getenv("TERM");
    if (type == nullptr) type = "";
    // ncurses takes a terminal that cannot move the cursor to a row and
    // column (such as "dumb") and draws every screen on one line. The
    // terminal's description is read on its own first: that sends nothing to
    // the terminal and leaves its modes alone, which starting ncurses would
    // not.
    int found = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
        std::fprintf(stderr, "vexbench: cannot use the terminal type \"%s\"\n", type);
        return nullptr;
    }
    const char* cup = tigetstr("cup");
    const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        std::fprintf(stderr,
                     "vexbench: cannot use the terminal type \"%s\" "
                     "(it cannot move the cursor to a row and column)\n",
                     type);
        return nullptr;
    }
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        std::fprintf(stderr, "vexbench: cannot use the terminal type \"%s\"\n", type);
        return nullptr;
    }
    if (LINES < least_rows || COLS < least_columns) {
        // The size could not be asked before; ncurses knows it now.
        endwin();
        std::fprintf(stderr,
                     "vexbench: needs a terminal of at least %d columns and %d rows "
                     "(this one has %d columns and %d rows)\n",
                     least_columns, least_rows, COLS, LINES);
        return nullptr;
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(escape_delay_ms);
    // ncurses would otherwise ask the keyboard several times during every
    // refresh and give the refresh up when a key waits; the program asks for
    // keys itself, and a screen drawn whole is what it means to show.
    typeahead(-1);
    curs_set(1);
    WINDOW* input = newpad(1, 1);
    keypad(input, TRUE);
    meta(input, TRUE);

    terminal_fd = STDOUT_FILENO;
    restore_length = 0;
    add_restore_bytes(tigetstr("sgr0"));
    add_restore_bytes(tigetstr("cnorm"));
    add_restore_bytes(tigetstr("rmkx"));
    const char* address = tigetstr("cup");
    if (address != nullptr && address != reinterpret_cast<char*>(-1)) {
        add_restore_bytes(tiparm(address, LINES - 1, 0));
    }
    add_restore_bytes(tigetstr("rmcup"));
    terminal_active = 1;

    // ncurses' own handlers for these would end the program with status 1
    // instead of by the signal; ours replace them.
    catch_signal(SIGINT);
    catch_signal(SIGQUIT);
    catch_signal(SIGTERM);
    catch_signal(SIGHUP);
    static bool restore_at_exit = false;
    if (!restore_at_exit) {
        restore_at_exit = true;
        std::atexit(stop_terminal_console);
    }

    terminal().start(input, latin1_can_be_shown(), std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    terminal().flush();
    return &terminal();
}

void stop_terminal_console() {
    if (!terminal_active) return;
    terminal().flush();
    // Cleared only afterwards, so that a signal arriving meanwhile still
    // restores the terminal.
    endwin();
    terminal_active = 0;
}
