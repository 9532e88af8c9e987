// Files that must not outlive the program when a signal ends it (Ctrl-C at
// the terminal, a hang-up, a termination): a signal handler removes them
// before the program ends by the signal. The full-screen program's terminal
// handler does so for it; a program without the terminal installs the
// handler below.
//
// The handler may only make async-signal-safe calls, so the paths wait in
// fixed slots; a slot is filled before its file is made and emptied after
// the file is gone, so that a signal at any moment leaves nothing behind.
#pragma once

// A station keeps one beacon at a time, vexbench-check's meeting up to 64
// files, a text file or a page written beside its name one more: room for
// all of them at once.
constexpr int signal_cleanup_slots = 72;

// When a noted file goes, among the others.
enum class RemovalOrder {
    with_the_others,
    // After every other noted file: a meeting's greeting, whose presence
    // tells the other stations that this station's other files may still
    // come or go.
    last,
    // Only when the program is terminated (SIGTERM, a hang-up), not when
    // the operator interrupts it at the terminal (SIGINT, SIGQUIT): the
    // full-screen program's work files, which Ctrl-C leaves behind.
    on_termination,
};

// Notes a file to remove on a signal: the slot, or -1 when every slot is
// taken or the path is too long (the file then stays behind, as it would
// after the program was killed outright).
int remove_on_signal(const char* path, RemovalOrder order = RemovalOrder::with_the_others);
// The file is gone (or was never made): its slot is free again. -1 is no slot.
void forget_on_signal(int slot);
// The same by the path it was noted under (the first such slot).
void forget_on_signal(const char* path);
// Removes every noted file the ending signal takes (0: every file), those
// noted `last` after all the others: unlink only, safe inside a signal
// handler.
void remove_noted_files(int signal_number = 0);

// For a program without the terminal console: while one of these lives,
// SIGINT, SIGTERM and SIGHUP remove the noted files and then end the program
// by the same signal, with its default action, so that whoever started it
// sees how it ended. A signal that was ignored when it was made (a hang-up
// under nohup) stays ignored. They nest: the first one installs the handler,
// the last one to go puts back the actions it found.
class RemovalOnSignals {
  public:
    RemovalOnSignals();
    ~RemovalOnSignals();
    RemovalOnSignals(const RemovalOnSignals&) = delete;
    RemovalOnSignals& operator=(const RemovalOnSignals&) = delete;
};
