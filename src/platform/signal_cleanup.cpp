#include "platform/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A slot's state: free, or noted with its order. An atomic that is free of
// locks may be read in a handler, also one that runs on another thread of
// the program (vexbench-check's readers) than the one that filled the slot.
enum SlotState : int {
    slot_free = 0,
    slot_noted = 1,
    slot_noted_last = 2,
    slot_noted_on_termination = 3
};
static_assert(std::atomic<int>::is_always_lock_free);

char paths[signal_cleanup_slots][PATH_MAX];
std::atomic<int> states[signal_cleanup_slots];

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int ending_count = sizeof ending_signals / sizeof ending_signals[0];
struct sigaction found_actions[ending_count];
int installed = 0;

// The handler may come between any two statements: a slot's path is written
// while the slot is free, and the slot is noted only once the path is whole.
// Blocking the signals meanwhile keeps a handler on this thread from seeing
// half a change.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

void remove_noted(int state) {
    for (int slot = 0; slot < signal_cleanup_slots; ++slot)
        if (states[slot].load(std::memory_order_acquire) == state) unlink(paths[slot]);
}

extern "C" void remove_and_end(int signal_number) {
    const int saved_errno = errno;
    remove_noted_files(signal_number);
    // The default action, taken as soon as this handler returns: the signal
    // is blocked while it runs.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

}  // namespace

int remove_on_signal(const char* path, RemovalOrder order) {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    SignalsHeld held;
    for (int slot = 0; slot < signal_cleanup_slots; ++slot) {
        if (states[slot].load(std::memory_order_relaxed) != slot_free) continue;
        std::memcpy(paths[slot], path, length + 1);
        const SlotState state = order == RemovalOrder::last             ? slot_noted_last
                                : order == RemovalOrder::on_termination ? slot_noted_on_termination
                                                                        : slot_noted;
        states[slot].store(state, std::memory_order_release);
        return slot;
    }
    return -1;
}

void forget_on_signal(int slot) {
    if (slot < 0 || slot >= signal_cleanup_slots) return;
    SignalsHeld held;
    states[slot].store(slot_free, std::memory_order_release);
}

void forget_on_signal(const char* path) {
    SignalsHeld held;
    for (int slot = 0; slot < signal_cleanup_slots; ++slot) {
        if (states[slot].load(std::memory_order_relaxed) != slot_free &&
            std::strcmp(paths[slot], path) == 0) {
            states[slot].store(slot_free, std::memory_order_release);
            return;
        }
    }
}

void remove_noted_files(int signal_number) {
    remove_noted(slot_noted);
    if (signal_number != SIGINT && signal_number != SIGQUIT)
        remove_noted(slot_noted_on_termination);
    remove_noted(slot_noted_last);
}

RemovalOnSignals::RemovalOnSignals() {
    if (installed++ > 0) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_and_end;
    // One removal at a time: another of the signals waits for this one's end.
    sigemptyset(&action.sa_mask);
    for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (int i = 0; i < ending_count; ++i) {
        sigaction(ending_signals[i], nullptr, &found_actions[i]);
        if (found_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(ending_signals[i], &action, nullptr);
    }
}

RemovalOnSignals::~RemovalOnSignals() {
    if (--installed > 0) return;
    for (int i = 0; i < ending_count; ++i) sigaction(ending_signals[i], &found_actions[i], nullptr);
}
