// A request that the action in progress stop as soon as it safely can,
// made by a signal handler of a program without a screen (vexbench-run) and
// asked by the long work that the keyboard cannot stop (the TIMED Test
// between two transfers). The full-screen program never makes it.
#pragma once

// Async-signal-safe: one store.
void request_stop();
bool stop_requested();
// For tests: no request again.
void forget_stop_request();
