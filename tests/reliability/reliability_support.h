// What the fault sweep and the many-station tests share: a station console
// that keeps the screen of every key the program waited for and never lets a
// run hang, a watchdog, clocks, probes for held locks and open descriptors,
// the comparison of a loaded data base with the files as built, and station
// processes.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "console/memory_console.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"

namespace reliability {

// What the run in progress is, for the messages of the watchdog and of a
// console whose script ran out.
inline char* current_case() {
    static char text[256] = "";
    return text;
}
inline void set_current_case(const std::string& what) {
    std::snprintf(current_case(), 256, "%s", what.c_str());
}

// One screen as the station showed it: 25 rows of 80 characters.
struct Screen {
    std::vector<std::string> rows;

    // The row from the column on, trailing blanks removed.
    std::string from(int row, int column) const {
        if (row < 0 || row >= static_cast<int>(rows.size())) return "";
        const std::string& line = rows[static_cast<size_t>(row)];
        if (column >= static_cast<int>(line.size())) return "";
        std::string text = line.substr(static_cast<size_t>(column));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    bool starts(int row, int column, const std::string& text) const {
        return from(row, column).compare(0, text.size(), text) == 0;
    }
    std::string text() const {
        std::string all;
        for (size_t r = 0; r < rows.size(); ++r)
            all += std::to_string(r) + "|" + from(static_cast<int>(r), 0) + "\n";
        return all;
    }
};

inline Screen screen_of(const MemoryConsole& console) {
    Screen screen;
    for (int r = 0; r < screen_rows; ++r) screen.rows.push_back(console.row_text(r));
    return screen;
}

// Set by SIGUSR1 in a station that was told to stop (see StationConsole).
inline volatile sig_atomic_t& stop_requested() {
    static volatile sig_atomic_t requested = 0;
    return requested;
}

// A station's console. Every key the program takes is recorded with the
// screen as it stood then (the pause rows that pause_at blanks afterwards
// included). A key that the script did not foresee is answered with N (which
// answers a pause and stops a load) and counted; more keys than the budget
// end the process with the screen, so a run that keeps asking cannot hang.
// Past the deadline a waiting scripted key (the ESC that ends a load) is
// seen at the next poll, so a load can also be bounded in time, or ended
// when the test tells the station to (Station::tell_to_stop).
class StationConsole : public MemoryConsole {
  public:
    StationConsole() {
        on_empty = [](MemoryConsole& console) {
            ++static_cast<StationConsole&>(console).unscripted;
            return static_cast<int>('N');
        };
    }

    int get_key() override {
        if (at_key) at_key(*this);
        screens.push_back(screen_of(*this));
        if (static_cast<int>(screens.size()) > key_budget) {
            std::fprintf(stderr, "%s: more than %d keys wanted\n%s", current_case(), key_budget,
                         screens.back().text().c_str());
            std::abort();
        }
        return MemoryConsole::get_key();
    }

    bool key_waiting() override {
        if (keys_left() > 0 &&
            (stop_requested() != 0 || std::chrono::steady_clock::now() >= deadline)) {
            return true;
        }
        return MemoryConsole::key_waiting();
    }

    void stop_after(std::chrono::milliseconds length) {
        deadline = std::chrono::steady_clock::now() + length;
    }
    // The screen at the last key the program took (the final pause or
    // question), or the screen as it stands when no key was taken.
    Screen last_key_screen() const { return screens.empty() ? screen_of(*this) : screens.back(); }
    // True when any screen at a key showed the text at the place.
    bool showed(int row, int column, const std::string& text) const {
        for (const Screen& s : screens) {
            if (s.starts(row, column, text)) return true;
        }
        return screen_of(*this).starts(row, column, text);
    }

    // Runs before every key the program waits for (while it waits for the
    // operator it must, for example, hold no lock).
    std::function<void(StationConsole&)> at_key;
    std::vector<Screen> screens;
    int unscripted = 0;
    int key_budget = 24;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Ends the process with a message when a run has not returned in time.
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds) {
        struct sigaction action = {};
        action.sa_handler = [](int) {
            const char* what = current_case();
            const char prefix[] = "watchdog: this run did not end: ";
            ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
            ignored = write(STDERR_FILENO, what, std::strlen(what));
            ignored = write(STDERR_FILENO, "\n", 1);
            (void)ignored;
            std::abort();
        };
        sigaction(SIGALRM, &action, nullptr);
        alarm(seconds);
    }
    ~Watchdog() { alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

// Time stands still and the lock's waits take no time: every report of a run
// holds the same figures, and a refused lock costs nothing.
class InstantClock : public Clock {
  public:
    int32_t now() override { return 1700000000; }
    TimeOfDay time_of_day() override { return {10, 20, 30, 40}; }
    void sleep_hundredths(int) override {}
};

// The real time, but a second of the lock's waits lasts 2 ms: stations that
// collide on a lock really wait for each other, for milliseconds.
class ShortWaitClock : public Clock {
  public:
    int32_t now() override { return system_clock().now(); }
    TimeOfDay time_of_day() override { return system_clock().time_of_day(); }
    void sleep_hundredths(int hundredths) override {
        usleep(static_cast<useconds_t>(hundredths) * 20);
    }
};

inline int open_descriptor_count() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count - 1;  // the directory stream itself
}

// True when the whole file can be locked from a fresh open: nobody, this
// process included, still holds any part of it.
inline bool lock_free(const std::string& name) {
    const FileHandle file =
        open_file(name.c_str(), open_read_write | open_binary, Sharing::deny_none);
    if (file < 0) return false;
    const int answer = probe_region_at(file, 0, INT32_MAX);
    close_file(file);
    return answer == 0;
}

// The same probe made directly on the system, outside the program's file
// operations, so that it can run in the middle of an action without
// counting as one of its calls or meeting an injected fault.
inline bool lock_free_uncounted(const std::string& name) {
    const int descriptor = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return true;  // gone, or not a file the program opens
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end of the file and beyond
    const bool free = fcntl(descriptor, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
    close(descriptor);
    return free;
}

inline void remove_directory_entries(const std::string& directory = ".") {
    if (DIR* dir = opendir(directory.c_str())) {
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(directory + "/" + name);
        }
        closedir(dir);
        for (const std::string& name : names) unlink(name.c_str());
    }
}

// A fresh directory that is the current directory while the object lives:
// on the memory file system when there is one, where the commits of
// thousands of short runs cost nothing, else under the temporary directory.
class ScopedWorkDir {
  public:
    ScopedWorkDir() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/vexbench-reliability-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) return;
        path_ = buffer.data();
        if (chdir(path_.c_str()) != 0) path_.clear();
    }
    ~ScopedWorkDir() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
            // The directory is removed all the same.
        }
        if (!path_.empty()) {
            remove_directory_entries(path_);
            rmdir(path_.c_str());
        }
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// What the data base loads did to files that were built as `built_index`
// and `built_data`, beyond what they may do: the files keep their lengths,
// the header stays as it is, a node differs only in its update count (bytes
// 252-255, never below the built one), a record only in bytes 20 and 21,
// which read "Th" or "hT". Empty when the files are as the loads may leave them.
inline std::vector<std::string> load_damage(const std::string& built_index,
                                            const std::string& built_data, const std::string& index,
                                            const std::string& data) {
    std::vector<std::string> damage;
    auto note = [&damage](const std::string& what) {
        if (damage.size() < 10) damage.push_back(what);
    };
    if (index.size() != built_index.size()) {
        note("index file is " + std::to_string(index.size()) + " bytes, built " +
             std::to_string(built_index.size()));
    }
    if (data.size() != built_data.size()) {
        note("data file is " + std::to_string(data.size()) + " bytes, built " +
             std::to_string(built_data.size()));
    }
    const size_t index_common = std::min(index.size(), built_index.size());
    if (index.compare(0, std::min<size_t>(256, index_common), built_index, 0,
                      std::min<size_t>(256, index_common)) != 0) {
        note("the header changed");
    }
    auto int32_at = [](const std::string& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return static_cast<int32_t>(v);
    };
    for (size_t node = 256; node + 256 <= index_common; node += 256) {
        if (index.compare(node, 252, built_index, node, 252) != 0) {
            note("node at " + std::to_string(node) + " changed beyond its update count");
        } else if (int32_at(index, node + 252) < int32_at(built_index, node + 252)) {
            note("node at " + std::to_string(node) + " has a lower update count than built");
        }
    }
    const size_t data_common = std::min(data.size(), built_data.size());
    for (size_t record = 0; record + 148 <= data_common; record += 148) {
        const std::string swapped = data.substr(record + 20, 2);
        if (data.compare(record, 20, built_data, record, 20) != 0 ||
            data.compare(record + 22, 126, built_data, record + 22, 126) != 0 ||
            (swapped != "Th" && swapped != "hT")) {
            note("record at " + std::to_string(record) + " changed beyond bytes 20 and 21");
        }
    }
    return damage;
}

// A station: a process of its own, with a console of its own, running one
// piece of the program. What it reports back is the screen at each key it
// took and its screen at the end.
struct StationReport {
    int status = -1;  // as waitpid gives it
    std::vector<Screen> screens;
    Screen final_screen;
    int unscripted = 0;

    bool exited_cleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string how_it_ended() const {
        if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
        return "status " + std::to_string(status);
    }
};

class Station {
  public:
    // Starts the process; `work` runs in it with its console installed and
    // returns when the station's action has returned.
    explicit Station(const std::function<void(StationConsole&)>& work) {
        int channel[2];
        if (pipe(channel) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(channel[0]);
            stop_requested() = 0;
            struct sigaction told = {};
            told.sa_handler = [](int) { stop_requested() = 1; };
            sigaction(SIGUSR1, &told, nullptr);
            StationConsole console;
            set_console_device(&console);
            work(console);
            std::string report = std::to_string(console.unscripted) + "\n";
            for (const Screen& s : console.screens) {
                for (const std::string& row : s.rows) report += row + "\n";
            }
            for (const std::string& row : screen_of(console).rows) report += row + "\n";
            size_t sent = 0;
            while (sent < report.size()) {
                const ssize_t n = write(channel[1], report.data() + sent, report.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(channel[1]);
        channel_ = channel[0];
    }
    ~Station() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            finish();
        }
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    pid_t pid() const { return pid_; }
    // True while the process has not ended (it is not reaped here).
    bool running() const {
        if (pid_ <= 0 || finished_) return false;
        siginfo_t info = {};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    void kill_now() {
        if (pid_ > 0) kill(pid_, SIGKILL);
    }
    // The load it runs sees its scripted ESC at the next poll.
    void tell_to_stop() {
        if (pid_ > 0) kill(pid_, SIGUSR1);
    }

    // Waits for the station to end and reads what it reported.
    StationReport finish() {
        StationReport report;
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(channel_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(channel_);
        waitpid(pid_, &report.status, 0);
        finished_ = true;
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (lines.empty()) return report;
        report.unscripted = std::atoi(lines[0].c_str());
        const size_t screens = (lines.size() - 1) / screen_rows;
        for (size_t s = 0; s < screens; ++s) {
            Screen screen;
            for (int r = 0; r < screen_rows; ++r)
                screen.rows.push_back(lines[1 + s * screen_rows + static_cast<size_t>(r)]);
            if (s + 1 == screens) {
                report.final_screen = screen;
            } else {
                report.screens.push_back(screen);
            }
        }
        return report;
    }

  private:
    pid_t pid_ = -1;
    int channel_ = -1;
    bool finished_ = false;
};

}  // namespace reliability
