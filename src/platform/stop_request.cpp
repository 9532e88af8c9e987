/*
 * Keeps one flag that a signal handler can set and long work polls.
 */
#include "platform/stop_request.h"

#include <csignal>

namespace {

volatile sig_atomic_t requested = 0;

}  // namespace

void request_stop() {
    requested = 1;
}

bool stop_requested() {
    return requested != 0;
}

void forget_stop_request() {
    requested = 0;
}
