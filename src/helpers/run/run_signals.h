// SIGINT, SIGTERM and SIGHUP for vexbench-run. During a load they end the
// run as ESC and N do, at the console's next look; a TIMED Test stops before
// its next transfer, its test terminated, its work file deleted and its
// record of what was timed appended; the build, which cannot be ended
// half-way without leaving unfinished files, is noted and taken when it
// ends. A second signal (not the same one again a moment later, as timeout
// sends it to the program and to its process group) ends the program at
// once, as Ctrl-C ends the program, and still removes the station's own
// files, its work files among them.
#pragma once

// With `again_ends_at_once` false a second signal is taken like the first:
// for the action's process of a fleet station, whose signals come from
// mpirun and from its kernel when its rank dies, often both, and which must
// still end its load cleanly (mpirun's SIGKILL follows if it does not).
void install_stop_signals(bool quiet, bool again_ends_at_once = true);
// The first signal that came (SIGINT or SIGTERM), 0 while none has.
int stop_signal();
// Whether the action in progress ends at a signal (a load) or runs to its
// end first.
void set_interruptible(bool interruptible);
