// The run cycle that all three loads share: stamp the start, run until ESC,
// stamp the end and the length, ask "Continue load? [Y/N] ".
#pragma once

#include <cstdint>

class LoadRunner {
  public:
    virtual ~LoadRunner() = default;
    // One run: the load's start-of-run action, then its steps until ESC
    // (asked before every step) or until the load ends the run itself.
    virtual void run(int32_t start_time) = 0;
    // The stop action after N: close (and delete) the load's files.
    virtual void stop() = 0;
};

// column: the left column of the frame's lines (15 or 10).
void load_run_frame(int16_t column, LoadRunner& load);
