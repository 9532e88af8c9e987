// The console device of vexbench-run: the program's actions draw their
// screens into it as into a terminal, and it answers the operator's
// questions itself, by what they are and never by what the screen says: a
// load's ESC comes when the runner says the run is over (its time is up, a
// signal came, the fleet's test station said stop), N answers "Continue
// load?", the runner's line answers a line (the TIMED Test's type of load),
// and every pause that waits only for the operator to read a screen goes on
// at once. What the action did comes back in its outcome, not from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/grid_console.h"
#include "platform/console_device.h"
#include "platform/poll_pacing.h"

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
    // A warning the action raised (a lock warning), as its screen shows it:
    // once for each text.
    virtual void warning(const char* text) { (void)text; }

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

class RunConsole final : public GridConsole {
  public:
    RunConsole(RunWatcher& watcher, RunProgress& progress);

    // The line that answers the next question for a line (the TIMED Test's
    // load type), as the operator would type it.
    void type_line(const std::string& text) {
        line_ = text;
        line_given_ = false;
    }
    // Whether a load's steps began (its first key poll came).
    bool run_started() const { return started_; }

    int answer(OperatorQuestion question) override;
    const char* answer_line() override;
    void note_warning(const char* text) override;
    int get_key() override;
    bool key_waiting() override {
        if (escape_due_) return true;
        // Most polls of a fast load only count down (platform/poll_pacing.h).
        if (!pacing_.ask()) return false;
        return look();
    }
    void flush() override { tend(); }
    void flush_when_due() override {
        if (--flushes_until_look_ > 0) return;
        flushes_until_look_ = flushes_per_look;
        tend();
    }

  private:
    static constexpr int flushes_per_look = 64;

    bool look();
    // The watcher and the progress, when a look is due by the clock.
    void tend();
    void watch(int64_t now_ns);

    RunWatcher& watcher_;
    RunProgress& progress_;
    std::string line_;
    bool line_given_ = false;
    bool escape_due_ = false;  // a stop was seen: the next key is ESC
    bool stopped_ = false;     // ESC was given: the run ended because the runner said so
    bool stop_seen_ = false;   // the watcher said stop; the next load's first poll gives ESC
    bool started_ = false;
    int unforeseen_waits_ = 0;
    std::vector<std::string> warned_;
    PollPacing pacing_;
    int flushes_until_look_ = 1;
    int64_t next_watch_ns_ = 0;
};
