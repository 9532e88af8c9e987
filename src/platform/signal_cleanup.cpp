#include "platform/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

// A station keeps one beacon at a time; a few slots spare.
constexpr int slot_count = 8;
char paths[slot_count][PATH_MAX];
volatile sig_atomic_t used[slot_count];

// The handler may come between any two statements: a slot's path is written
// while the slot is marked unused, and marked used only once it is whole.
// Blocking the signals meanwhile keeps a handler from seeing half a change.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace

int remove_on_signal(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    SignalsHeld held;
    for (int slot = 0; slot < slot_count; ++slot) {
        if (used[slot] != 0) continue;
        std::memcpy(paths[slot], path, length + 1);
        used[slot] = 1;
        return slot;
    }
    return -1;
}

void forget_on_signal(int slot) {
    if (slot < 0 || slot >= slot_count) return;
    SignalsHeld held;
    used[slot] = 0;
}

void remove_noted_files() {
    for (int slot = 0; slot < slot_count; ++slot)
        if (used[slot] != 0) unlink(paths[slot]);
}
