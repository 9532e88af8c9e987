// Fixtures shared by the tests: a fresh temporary directory that becomes the
// current directory, and the in-memory console installed as the device.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "support/action_calls.h"

// Makes a fresh directory under the system's temporary directory, changes
// into it, and on destruction changes back and removes it with its contents.
class ScopedTempDir {
  public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// Installs a MemoryConsole for the lifetime of the object.
class ScopedMemoryConsole {
  public:
    ScopedMemoryConsole();
    ~ScopedMemoryConsole();
    MemoryConsole& operator*() { return console_; }
    MemoryConsole* operator->() { return &console_; }

  private:
    MemoryConsole console_;
};

// Every hook a test can set (the clock, faults, the console device, the
// process number, the random state, the system version, the program's and
// the installed help's directories, the transfer observer, the mount table) back to what the
// program starts with, and the program-wide state (setup table, record
// sizes, the data base header, the TIMED Test's buffer) as at program start. Run before every test
// of every test program, so that a test program run by hand, all tests in one process, gives what
// ctest gives running each test alone.
void reset_test_hooks();

// A test's mount table in place of the machine's for as long as the object
// lives: the lines given, and the current directory's real path mounted
// last, with the rest of its line as given ("rw - fuse.sshfs host:/srv rw").
// Gone again at the end of the test, also one that stopped at a failed
// assertion (and at the next test in any case).
class CurrentDirectoryMounted {
  public:
    CurrentDirectoryMounted(const std::string& lines, const std::string& rest);
    ~CurrentDirectoryMounted();
    CurrentDirectoryMounted(const CurrentDirectoryMounted&) = delete;
    CurrentDirectoryMounted& operator=(const CurrentDirectoryMounted&) = delete;
    // Empty when the path could not be resolved.
    const std::string& real() const { return real_; }

  private:
    std::string real_;
    std::string table_;
};

// A test with both: a fresh current directory and a memory console, the setup
// table at its program-start values, faults cleared and the system clock.
class StationTest : public ::testing::Test {
  protected:
    StationTest();
    ~StationTest() override;
    ScopedTempDir dir;
    ScopedMemoryConsole screen;
};

// Whole-file helpers.
std::string read_file(const std::string& name);
// The first `count` bytes (fewer when the file is shorter).
std::string read_prefix(const std::string& name, size_t count);
void write_file(const std::string& name, const std::string& bytes);
bool exists(const std::string& name);
long file_size(const std::string& name);
// A shell command's standard output, all of it, and its exit status (-1
// when it did not exit, or did not start).
struct CommandOutput {
    int status = -1;
    std::string output;
};
CommandOutput command_output(const std::string& command);
// Starts the program with exactly these arguments (no shell between):
// standard input from /dev/null, standard output and error into the files
// named, made anew ("/dev/null" to drop them), and the test's environment
// unless another is given. The child's pid, or -1.
pid_t start_program(const char* program, const std::vector<std::string>& arguments,
                    const std::string& out, const std::string& err,
                    char* const* environment = nullptr);
// The files in the current directory (names only, sorted).
std::vector<std::string> directory_entries(const std::string& directory = ".");
// The same without the precise result file (VEXBENCH.JSONL), which every
// load run, TIMED Test and build appends to: for tests of what an action
// leaves behind besides its records.
std::vector<std::string> entries_besides_records(const std::string& directory = ".");
