#include "helpers/run/run_console.h"

#include <unistd.h>

#include <cstring>

#include "platform/monotonic_clock.h"

namespace {

constexpr int64_t live_interval_ns = 250'000'000;  // a few redraws a second
constexpr int64_t line_interval_ns = 10'000'000'000;
// The runner is asked at most this often: a load's stop is seen within a few
// milliseconds, and the fleet's messages are polled no oftener.
constexpr int64_t watch_interval_ns = 5'000'000;
// Key waits that no question announced, answered in a row before the
// console answers the end of the input instead: an action that asks again
// and again for a key the runner cannot give would otherwise never end.
constexpr int most_unforeseen_waits = 50;

}  // namespace

RunProgress::Mode RunProgress::mode_for(std::FILE* stream, bool quiet) {
    if (quiet) return Mode::quiet;
    return isatty(fileno(stream)) != 0 ? Mode::live : Mode::lines;
}

void RunProgress::begin(int64_t now_ns) {
    started_ns_ = now_ns;
    next_ns_ = mode_ == Mode::lines ? now_ns + line_interval_ns : now_ns;
}

void RunProgress::show(int64_t now_ns, const char* text) {
    if (mode_ == Mode::quiet || now_ns < next_ns_) return;
    // The live line's text, without the line end the build's progress has.
    char shown[live_line_room];
    size_t length = 0;
    for (const char* c = text; *c != '\0' && length < sizeof shown - 1; ++c) {
        if (static_cast<unsigned char>(*c) >= ' ') shown[length++] = *c;
    }
    shown[length] = '\0';
    if (length == 0) return;
    if (mode_ == Mode::live) {
        next_ns_ = now_ns + live_interval_ns;
        // Blanks over what a longer line left behind.
        const int pad = drawn_length_ > length ? static_cast<int>(drawn_length_ - length) : 0;
        std::fprintf(stream_, "\r%s%*s", shown, pad, "");
        drawn_length_ = length;
        drawn_ = true;
    } else {
        next_ns_ = now_ns + line_interval_ns;
        std::fprintf(stream_, "vexbench-run: %lld s: %s\n",
                     static_cast<long long>((now_ns - started_ns_) / 1'000'000'000), shown);
    }
    std::fflush(stream_);
}

void RunProgress::end() {
    if (mode_ == Mode::live && drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
    drawn_length_ = 0;
}

RunConsole::RunConsole(RunWatcher& watcher, RunProgress& progress)
    : watcher_(watcher), progress_(progress) {
    const int64_t now = monotonic_ns();
    pacing_ = PollPacing(now);
    progress_.begin(now);
}

int RunConsole::answer(OperatorQuestion question) {
    switch (question) {
        case OperatorQuestion::any_key:
            return key::enter;
        case OperatorQuestion::continue_load:
            // One run: the runner ends it, then the load.
            return 'N';
        case OperatorQuestion::text_line:
            break;
    }
    return ask_the_keyboard;
}

const char* RunConsole::answer_line() {
    // One line, for the one question the runner foresaw; a second question
    // gets an empty line rather than the same answer again.
    if (line_given_) return "";
    line_given_ = true;
    return line_.c_str();
}

void RunConsole::note_warning(const char* text) {
    for (const std::string& known : warned_) {
        if (known == text) return;
    }
    warned_.emplace_back(text);
    watcher_.warning(text);
}

int RunConsole::get_key() {
    draw_live_line();
    if (escape_due_) {
        escape_due_ = false;
        stopped_ = true;
        return key::escape;
    }
    // No question came before this wait: nobody foresaw it, and no key
    // would be the operator's. The end of the input ends line input and
    // loops that read until it, after a few answers of Return.
    if (++unforeseen_waits_ > most_unforeseen_waits) return key::end_of_input;
    return key::enter;
}

bool RunConsole::look() {
    // The exact clock is read at every look; the asks between two looks
    // follow the pace of the steps, as the terminal's do.
    const int64_t now = monotonic_ns();
    pacing_.looked(now);
    if (!started_) {
        started_ = true;
        watcher_.run_started(now);
    }
    if (now >= next_watch_ns_) watch(now);
    if (stop_seen_ && !stopped_) escape_due_ = true;
    return escape_due_;
}

void RunConsole::tend() {
    const int64_t now = monotonic_ns();
    if (now >= next_watch_ns_) watch(now);
}

void RunConsole::watch(int64_t now_ns) {
    next_watch_ns_ = now_ns + watch_interval_ns;
    if (watcher_.stop_now(now_ns)) stop_seen_ = true;
    char text[live_line_room];
    if (live_text(text)) progress_.show(now_ns, text);
}
