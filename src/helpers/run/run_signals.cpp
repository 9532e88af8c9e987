#include "helpers/run/run_signals.h"

#include <unistd.h>

#include <csignal>
#include <ctime>

#include "platform/signal_cleanup.h"
#include "platform/stop_request.h"

namespace {

volatile sig_atomic_t received = 0;
volatile sig_atomic_t ends_at_once = 0;
volatile sig_atomic_t quiet_notes = 0;
volatile sig_atomic_t again_at_once = 1;

// The same signal again within this of the first is that one again: timeout
// sends its signal to the program and to its process group, a moment apart.
constexpr long same_signal_ns = 200'000'000;
volatile sig_atomic_t first_second = 0;
volatile sig_atomic_t first_nanosecond = 0;

long since_first_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - first_second) * 1'000'000'000L + (now.tv_nsec - first_nanosecond);
}

// Only async-signal-safe calls: clock_gettime, write, unlink, signal, raise.
void on_stop_signal(int signal_number) {
    if (received != 0) {
        if (again_at_once == 0 || since_first_ns() < same_signal_ns) return;
        // Ending at once still takes the station's own files away, its work
        // files among them.
        remove_noted_files();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    received = signal_number;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    first_second = static_cast<sig_atomic_t>(now.tv_sec);
    first_nanosecond = static_cast<sig_atomic_t>(now.tv_nsec);
    // The TIMED Test stops before its next transfer.
    request_stop();
    if (ends_at_once == 0 && quiet_notes == 0) {
        static const char note[] =
            "vexbench-run: stopping the action in progress; a second signal ends it at once\n";
        const ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
        (void)ignored;
    }
}

}  // namespace

void install_stop_signals(bool quiet, bool again_ends_at_once) {
    quiet_notes = quiet ? 1 : 0;
    again_at_once = again_ends_at_once ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // The file calls of a step go on; the console looks at the flag within
    // milliseconds.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int stop_signal() {
    return received;
}

void set_interruptible(bool interruptible) {
    ends_at_once = interruptible ? 1 : 0;
}
