// The files that a signal takes away, in a real process that the signal
// ends: which files go, in which order (the ones noted last after all the
// others), how the process ends, and that an ignored signal stays ignored.
#include "platform/signal_cleanup.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "platform/replacement.h"
#include "support/test_support.h"

namespace {

TEST(SignalCleanup, OnlyTheFilesStillNotedAreRemoved) {
    ScopedTempDir dir;
    write_file("kept", "");
    write_file("removed", "");
    const std::string kept = dir.path() + "/kept", removed = dir.path() + "/removed";
    const int kept_slot = remove_on_signal(kept.c_str());
    const int removed_slot = remove_on_signal(removed.c_str(), RemovalOrder::last);
    ASSERT_GE(kept_slot, 0);
    ASSERT_GE(removed_slot, 0);
    forget_on_signal(kept_slot);
    remove_noted_files();
    forget_on_signal(removed_slot);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"kept"}));
}

// The names deleted in the directory, in the order the kernel saw them go.
class Deletions {
  public:
    explicit Deletions(const std::string& directory) {
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0) inotify_add_watch(watch_, directory.c_str(), IN_DELETE);
    }
    ~Deletions() {
        if (watch_ >= 0) close(watch_);
    }
    Deletions(const Deletions&) = delete;
    Deletions& operator=(const Deletions&) = delete;
    bool ok() const { return watch_ >= 0; }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = read(watch_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) found.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return found;
    }

  private:
    int watch_ = -1;
};

// A program without the terminal, in a child process: it makes its files in
// the current directory as the meeting makes its own (the greeting first,
// removed last), one file that is to stay, and a replacement of "setup"
// still being written; then it waits for the signal.
pid_t start_program_with_files(bool hang_ups_ignored) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child != 0) {
        close(ready[1]);
        char byte = 0;
        const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return started ? child : -1;
    }
    close(ready[0]);
    if (hang_ups_ignored) signal(SIGHUP, SIG_IGN);
    const RemovalOnSignals removal;
    OwnFile greeting, first, second, kept;
    Replacement setup;
    const bool made = create_own_file(".", "hello-", "", greeting, OnSignal::removed_last) &&
                      create_own_file(".", "first-", "", first) &&
                      create_own_file(".", "second-", "", second) &&
                      create_own_file(".", "kept-", "", kept, OnSignal::stays) &&
                      setup.begin("setup") && setup.write("new", 3);
    if (!made || write(ready[1], "r", 1) != 1) _exit(3);
    for (;;) pause();
}

int ending_signal(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

bool starts_with(const std::string& name, const char* start) {
    return name.rfind(start, 0) == 0;
}

TEST(SignalCleanup, ASignalRemovesTheNotedFilesTheOnesNotedLastLastThenEndsTheProgram) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScopedTempDir dir;
        write_file("setup", "old");
        const pid_t child = start_program_with_files(false);
        ASSERT_GT(child, 0);
        Deletions deletions(".");
        ASSERT_TRUE(deletions.ok());
        ASSERT_EQ(directory_entries().size(), 6u);
        kill(child, signal_number);
        // Ended by that very signal, as it would be without the handler.
        EXPECT_EQ(ending_signal(child), signal_number);

        const std::vector<std::string> gone = deletions.names();
        ASSERT_EQ(gone.size(), 4u) << "the greeting, two files and the replacement's new file";
        EXPECT_TRUE(starts_with(gone.back(), "hello-")) << gone.back();
        for (size_t i = 0; i + 1 < gone.size(); ++i) EXPECT_FALSE(starts_with(gone[i], "hello-"));
        EXPECT_EQ(
            std::count_if(gone.begin(), gone.end(),
                          [](const std::string& name) { return starts_with(name, ".setup."); }),
            1);
        const std::vector<std::string> left = directory_entries();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_TRUE(starts_with(left[0], "kept-")) << left[0];
        EXPECT_EQ(left[1], "setup");
        EXPECT_EQ(read_file("setup"), "old");
    }
}

// A hang-up under nohup must not end the program; one that is caught would
// end it by SIGHUP, delivered before the SIGTERM that follows it.
TEST(SignalCleanup, ASignalIgnoredBeforehandStaysIgnored) {
    ScopedTempDir dir;
    write_file("setup", "old");
    const pid_t child = start_program_with_files(true);
    ASSERT_GT(child, 0);
    kill(child, SIGHUP);
    kill(child, SIGTERM);
    EXPECT_EQ(ending_signal(child), SIGTERM);
    ASSERT_EQ(directory_entries().size(), 2u);
    EXPECT_EQ(read_file("setup"), "old");
}

void test_handler(int) {}

TEST(SignalCleanup, TheHandlersNestAndTheLastOneGonePutsBackWhatItFound) {
    struct sigaction mine = {};
    mine.sa_handler = test_handler;
    sigemptyset(&mine.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGTERM, &mine, &before), 0);
    const auto handler_now = [] {
        struct sigaction now = {};
        sigaction(SIGTERM, nullptr, &now);
        return now.sa_handler;
    };
    {
        const RemovalOnSignals outer;
        EXPECT_NE(handler_now(), test_handler);
        { const RemovalOnSignals inner; }
        EXPECT_NE(handler_now(), test_handler) << "the outer one still removes the files";
    }
    EXPECT_EQ(handler_now(), test_handler);
    sigaction(SIGTERM, &before, nullptr);
}

}  // namespace
