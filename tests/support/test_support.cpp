/*
 * Gives the tests their surroundings: a throwaway current directory, a console held in memory,
 * hooks put back to their program-start values around every test, and small helpers for files and
 * child processes. A listener registered during static initialization runs the hook reset before a
 * test's fixture is built and again after it is destroyed. Relative file names given to the
 * helpers resolve against the directory that ScopedTempDir entered, so that object has to outlive
 * their use. The reading helpers tell of a missing file by their result, an empty string or -1,
 * and do not fail the test.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/console_io.h"
#include "database/data_base_files.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/mounts.h"
#include "platform/program_path.h"
#include "platform/random.h"
#include "platform/stop_request.h"
#include "platform/system.h"
#include "results/precise_results.h"
#include "results/record_json.h"
#include "setup/setup_table.h"
#include "setup/sizes.h"
#include "shell/help_viewer.h"
#include "timed/timed_operations.h"

extern char** environ;

ScopedTempDir::ScopedTempDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexbench-test-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable array with its
    // own terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    path_ = buffer.data();
    if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path_;
}

// Leaves the directory before removing it, so that the process does not stay in a deleted one.
ScopedTempDir::~ScopedTempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        // Nothing sensible to do; the next test makes its own directory.
    }
    if (!path_.empty()) {
        // A test may have taken write permission from the directory, and its entries could not be
        // removed then. The error codes keep these calls from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
}

void reset_test_hooks() {
    set_clock(nullptr);
    clear_faults();
    set_console_device(nullptr);
    forget_process_number();
    set_random_state(1);
    set_system_version_override(nullptr);
    set_program_directory_override(nullptr);
    set_installed_help_directory(nullptr);
    observe_transfers(nullptr);
    reset_setup();
    index_header = IndexHeader{};
    std::fill(std::begin(test_buffer), std::end(test_buffer), uint8_t{0});
    set_record_extras(nullptr);
    forget_record_sizes();
    forget_stop_request();
    set_mountinfo_for_tests(nullptr);
}

namespace {

// The reset after a test drops pointers to objects that died with it; the one before a test covers
// whatever ran ahead of the first.
class HookReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset_test_hooks(); }
    void OnTestEnd(const ::testing::TestInfo&) override { reset_test_hooks(); }
};

// Registered before main, so that every test program has it whatever main it
// links.
const bool hook_reset_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HookReset);
    // The listener list owns the appended object. The value itself only gives the lambda a reason
    // to run before main.
    return true;
}();

}  // namespace

ScopedMemoryConsole::ScopedMemoryConsole() {
    set_console_device(&console_);
}
ScopedMemoryConsole::~ScopedMemoryConsole() {
    set_console_device(nullptr);
}

// The hooks were reset before the test began (reset_test_hooks); the
// directory and the console are this fixture's own members.
StationTest::StationTest() = default;

// This body runs before the members are destroyed, so the console and the directory are taken down
// with no fault planned.
StationTest::~StationTest() {
    clear_faults();
    set_clock(nullptr);
}

// A file that does not open gives "" just as an empty one does; exists() tells them apart.
std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

CurrentDirectoryMounted::CurrentDirectoryMounted(const std::string& lines,
                                                 const std::string& rest) {
    char real[PATH_MAX];
    if (realpath(".", real) != nullptr) real_ = real;
    table_ = (lines.empty() ? "" : lines + "\n") + "90 22 0:90 / " + real_ + " " + rest + "\n";
    // The hook gets a bare pointer, so the text is kept in a member until the destructor withdraws
    // it.
    set_mountinfo_for_tests(table_.c_str());
}

CurrentDirectoryMounted::~CurrentDirectoryMounted() {
    set_mountinfo_for_tests(nullptr);
}

// The program is given by path, as posix_spawn does not search PATH. The caller has to wait for
// the child.
pid_t start_program(const char* program, const std::vector<std::string>& arguments,
                    const std::string& out, const std::string& err, char* const* environment) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_NOFOLLOW makes the start fail when the output name is a symbolic link.
    const int made = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), made, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), made, 0644);
    pid_t child = -1;
    if (posix_spawn(&child, program, &files, nullptr, argv.data(),
                    environment != nullptr ? environment : environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&files);
    return child;
}

CommandOutput command_output(const std::string& command) {
    CommandOutput run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    // A command that the shell cannot find still exits, with 127; one ended by a signal leaves -1.
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

std::string read_prefix(const std::string& name, size_t count) {
    std::ifstream in(name, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // Asking for 8 bytes of a 3-byte file reads 3, and the five zero bytes left over are cut off
    // here.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

long file_size(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::vector<std::string> directory_entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no particular order, so sorting is what lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> entries_besides_records(const std::string& directory) {
    std::vector<std::string> names = directory_entries(directory);
    std::erase(names, std::string("VEXBENCH.JSONL"));
    return names;
}
