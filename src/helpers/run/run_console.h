// The console device of vexbench-run: the program's actions draw their
// screens into it as into a terminal, and it answers their key waits the
// way an operator who knows the program would. A load's ESC comes when the
// runner says the run is over (its time is up, a signal came, the fleet's
// test station said stop), N answers "Continue load? [Y/N] ", the load type
// answers the TIMED Test's prompt and a key the pauses that close a build or
// a TIMED Test. Any other key wait is a pause at an error: it is answered
// at once, and the rows that tell the failure are kept for the runner to
// report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/screen_grid.h"

// What the runner around an action is asked while the action runs: at the
// key polls of a load and at the screen flushes of a build and a TIMED Test,
// never more often than every few milliseconds (a load polls before every
// step, some hundred thousand times a second).
class RunWatcher {
  public:
    // True to end the load's run as ESC does. A build or a TIMED Test cannot
    // be ended; for them the answer counts only at the next load.
    virtual bool stop_now(int64_t now_ns) = 0;
    // The load's first key poll: its steps begin.
    virtual void run_started(int64_t now_ns) { (void)now_ns; }

  protected:
    ~RunWatcher() = default;
};

// Progress on standard error: the action's live line (a load's counts, the
// build's progress) redrawn in place a few times a second on a terminal, a
// line of it every 10 seconds elsewhere, or nothing.
class RunProgress {
  public:
    enum class Mode { quiet, live, lines };
    RunProgress(Mode mode, std::FILE* stream) : mode_(mode), stream_(stream) {}
    // The mode that suits the stream: live on a terminal, lines elsewhere.
    static Mode mode_for(std::FILE* stream, bool quiet);

    void begin(int64_t now_ns);
    // Called at each look of the console; draws when it is due.
    void show(int64_t now_ns, const char* text);
    // Ends a live line with a line feed, so that what follows starts afresh.
    void end();

  private:
    Mode mode_;
    std::FILE* stream_;
    int64_t started_ns_ = 0;
    int64_t next_ns_ = 0;
    size_t drawn_length_ = 0;
    bool drawn_ = false;
};

class RunConsole final : public ConsoleDevice {
  public:
    RunConsole(RunWatcher& watcher, RunProgress& progress);

    // The line that answers the next prompt for a line (the TIMED Test's
    // load type), given as the operator would type it, then Return.
    void answer_line(const std::string& text) { line_ = text; }

    // Whether the action waited for a key at an error (or a load ended its
    // run by itself), and the screen rows that tell why, in Latin-1.
    bool failed() const { return failed_; }
    const std::vector<std::string>& failure_rows() const { return failure_rows_; }
    // The rows on the screen now that tell a failure: for an action whose
    // result says it failed without a pause at an error.
    std::vector<std::string> failure_rows_now() const;
    // Whether a load's steps began (its first key poll came).
    bool run_started() const { return started_; }

    void move_cursor(int row, int column) override {
        draw_live_line();
        grid_.move_cursor(row, column);
    }
    int cursor_row() const override {
        draw_live_line();
        return grid_.row();
    }
    int cursor_column() const override {
        draw_live_line();
        return grid_.column();
    }
    void write_text(const char* text, size_t length) override {
        draw_live_line();
        grid_.write(text, length);
    }
    void blank_window(int top, int left, int bottom, int right) override {
        draw_live_line();
        grid_.blank(top, left, bottom, right);
    }
    int get_key() override;
    bool key_waiting() override {
        if (escape_due_) return true;
        // Most polls of a fast load only count down; see look().
        if (--asks_until_look_ > 0) return false;
        return look();
    }
    void flush() override { tend(); }
    void flush_when_due() override {
        if (--flushes_until_look_ > 0) return;
        flushes_until_look_ = flushes_per_look;
        tend();
    }
    void set_live_line(int row, int column, LiveLine* line) override {
        draw_live_line();
        live_ = LiveLineSpot{row, column, line};
    }

    // The text of a row as it stands, 80 characters.
    std::string row_text(int row) const {
        draw_live_line();
        return grid_.row_text(row);
    }

  private:
    static constexpr int flushes_per_look = 64;

    bool look();
    // The watcher and the progress, when a look is due by the clock.
    void tend();
    void watch(int64_t now_ns);
    void draw_live_line() const;
    void fail_with_screen();

    RunWatcher& watcher_;
    RunProgress& progress_;
    mutable ScreenGrid grid_;
    mutable LiveLineSpot live_;
    std::string line_;
    std::string typed_;  // what is still to be typed of the line
    bool line_given_ = false;
    bool escape_due_ = false;  // a stop was seen: the next key is ESC
    bool stopped_ = false;     // ESC was given: the run ended because the runner said so
    bool stop_seen_ = false;   // the watcher said stop; the next load's first poll gives ESC
    bool started_ = false;
    bool failed_ = false;
    int unexpected_waits_ = 0;
    std::vector<std::string> failure_rows_;
    int asks_until_look_ = 1;
    int asks_per_look_ = 1;
    int flushes_until_look_ = 1;
    int64_t last_look_ns_ = 0;
    int64_t next_watch_ns_ = 0;
};
