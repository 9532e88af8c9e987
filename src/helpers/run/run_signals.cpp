#include "helpers/run/run_signals.h"

#include <unistd.h>

#include <csignal>

#include "platform/signal_cleanup.h"

namespace {

volatile sig_atomic_t received = 0;
volatile sig_atomic_t ends_at_once = 0;
volatile sig_atomic_t quiet_notes = 0;
volatile sig_atomic_t again_at_once = 1;

// Only async-signal-safe calls: write, unlink, signal, raise.
void on_stop_signal(int signal_number) {
    if (received != 0) {
        if (again_at_once == 0) return;
        // Ending at once still takes the station's own files away.
        remove_noted_files();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    received = signal_number;
    if (ends_at_once == 0 && quiet_notes == 0) {
        static const char note[] =
            "vexbench-run: stopping when the action in progress has ended; a second signal "
            "ends it at once\n";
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
}

int stop_signal() {
    return received;
}

void set_interruptible(bool interruptible) {
    ends_at_once = interruptible ? 1 : 0;
}
