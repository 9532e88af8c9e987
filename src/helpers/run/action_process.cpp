#include "helpers/run/action_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "helpers/run/outcome_transfer.h"
#include "helpers/run/run_signals.h"
#include "platform/own_files.h"
#include "platform/temp_name.h"
#include "platform/text.h"
#include "platform/whole_writes.h"
#include "results/run_recorder.h"

// One page shared between the rank and the action's process: the stop, the
// start of the steps, and the work files the process has made and not yet
// deleted, so that the rank can take them away when the process is killed
// outright (nothing of its own handlers runs then).
struct ActionProcess::Shared {
    static constexpr int work_file_room = 4;
    struct WorkFile {
        std::atomic<int> held{0};  // 1 while the entry names a file made and not gone
        char name[temp_name_room];
        FileIdentity file;
    };
    std::atomic<int> stop{0};
    std::atomic<int> started{0};
    // The measurement window the rank was told of: 0 none yet, 1 open, 2
    // closed; and the steps of the run so far, for the rank's word of them.
    std::atomic<int> window{0};
    std::atomic<int64_t> steps{0};
    WorkFile work_files[work_file_room];
    // The warnings the action raised, one after the other, for the rank to
    // pass on while the action runs: each waits until the rank took the one
    // before.
    static constexpr size_t warning_room = 128;
    std::atomic<int> warning_waiting{0};
    char warning[warning_room];
};

namespace {

constexpr int outcome_fd = 3;
constexpr int stop_wait_tenths = 100;  // 10 s for a stopped process to end

// In the action's process: each work file made goes into the shared page,
// and comes out when it is deleted.
class SharedWorkFiles final : public WorkFileObserver {
  public:
    explicit SharedWorkFiles(ActionProcess::Shared& shared) : shared_(shared) {}
    void made(const char* name, const FileIdentity& file) override {
        for (auto& entry : shared_.work_files) {
            if (entry.held.load() != 0) continue;
            copy_text(entry.name, sizeof entry.name, name);
            entry.file = file;
            entry.held.store(1);
            return;
        }
    }
    void gone(const char* name) override {
        for (auto& entry : shared_.work_files) {
            if (entry.held.load() != 0 && std::strcmp(entry.name, name) == 0) {
                entry.held.store(0);
                return;
            }
        }
    }

  private:
    ActionProcess::Shared& shared_;
};

class SharedWatcher final : public RunWatcher {
  public:
    explicit SharedWatcher(ActionProcess::Shared& shared) : shared_(shared) {}
    // Asked between two steps every few milliseconds: the window opens and
    // closes here, and the steps so far go to the rank.
    bool stop_now(int64_t) override {
        if (RunRecorder* recorder = RunRecorder::running()) {
            const int window = shared_.window.load(std::memory_order_relaxed);
            if (window >= 1) recorder->open_window();
            if (window == 2) recorder->close_window();
            shared_.steps.store(recorder->steps(), std::memory_order_relaxed);
        }
        return shared_.stop.load(std::memory_order_relaxed) != 0 || stop_signal() != 0;
    }
    void run_started(int64_t) override { shared_.started.store(1, std::memory_order_relaxed); }
    // A warning waits for the rank to take the one before it, a moment at
    // most (the rank looks every few milliseconds); one that still finds
    // the place taken goes with the outcome alone.
    void warning(const char* text) override {
        for (int tries = 0; tries < 100 && shared_.warning_waiting.load() != 0; ++tries)
            usleep(10'000);
        if (shared_.warning_waiting.load() != 0) return;
        copy_text(shared_.warning, sizeof shared_.warning, text);
        shared_.warning_waiting.store(1);
    }

  private:
    ActionProcess::Shared& shared_;
};

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status))
        return "the action's process was ended by signal " + std::to_string(WTERMSIG(status));
    return "the action's process ended with status " + std::to_string(WEXITSTATUS(status)) +
           " and handed back nothing";
}

}  // namespace

ActionProcess::~ActionProcess() {
    if (pid_ > 0) {
        stop();
        int status = 0;
        bool ended = false;
        for (int tenths = 0; tenths < stop_wait_tenths && !ended; ++tenths) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) usleep(100'000);
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        remove_left_work_files();
    }
    if (from_child_ >= 0) close(from_child_);
    if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
}

bool ActionProcess::start(const Action& action, std::string& problem) {
    void* page =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        problem =
            std::string("cannot share memory with the action's process: ") + std::strerror(errno);
        return false;
    }
    shared_ = new (page) Shared;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        problem =
            std::string("cannot make a pipe for the action's process: ") + std::strerror(errno);
        return false;
    }
    const pid_t rank = getpid();
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        problem = std::string("cannot start the action's process: ") + std::strerror(errno);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return false;
    }
    if (pid_ == 0) {
        // The action's process. It ends as after ESC and N when the rank
        // dies (mpirun's SIGKILL), so that its work file goes with it; it
        // keeps none of the rank's connections, and leaves by _exit, which
        // runs none of the library's handlers of the rank.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != rank) shared_->stop.store(1);
        if (pipe_ends[1] != outcome_fd) {
            dup2(pipe_ends[1], outcome_fd);
            close(pipe_ends[1]);
        }
        closefrom(outcome_fd + 1);
        install_stop_signals(true, false);
        SharedWorkFiles work_files(*shared_);
        set_work_file_observer(&work_files);
        SharedWatcher watcher(*shared_);
        const ActionOutcome outcome = action(watcher);
        const std::string text = outcome_text(outcome);
        const bool sent = write_all(outcome_fd, text.data(), text.size());
        std::fflush(nullptr);
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    from_child_ = pipe_ends[0];
    fcntl(from_child_, F_SETFL, O_NONBLOCK);
    return true;
}

void ActionProcess::stop() {
    if (shared_ != nullptr) shared_->stop.store(1);
}

void ActionProcess::open_window() {
    if (shared_ != nullptr) shared_->window.store(1);
}

void ActionProcess::close_window() {
    if (shared_ != nullptr) shared_->window.store(2);
}

int64_t ActionProcess::steps() const {
    return shared_ != nullptr ? shared_->steps.load() : 0;
}

bool ActionProcess::take_warning(std::string& text) {
    if (shared_ == nullptr || shared_->warning_waiting.load() == 0) return false;
    text = shared_->warning;
    shared_->warning_waiting.store(0);
    return true;
}

bool ActionProcess::started() const {
    return shared_ != nullptr && shared_->started.load() != 0;
}

bool ActionProcess::finished(ActionOutcome& outcome) {
    if (pid_ <= 0) return true;
    take_from_pipe();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // Whatever it wrote before it ended is in the pipe still.
    take_from_pipe();
    reap(status, outcome);
    return true;
}

void ActionProcess::take_from_pipe() {
    while (!pipe_closed_) {
        char piece[16384];
        const ssize_t got = read(from_child_, piece, sizeof piece);
        if (got > 0) {
            received_.append(piece, static_cast<size_t>(got));
        } else if (got == 0) {
            pipe_closed_ = true;
        } else if (errno != EINTR) {
            return;  // nothing more yet
        }
    }
}

// A process that ended before it deleted its work files (killed outright)
// leaves them to the rank: each goes while its name still holds the very
// file the process made.
void ActionProcess::remove_left_work_files() {
    if (shared_ == nullptr) return;
    for (auto& entry : shared_->work_files) {
        if (entry.held.load() == 0) continue;
        remove_left_file(entry.name, entry.file);
        entry.held.store(0);
    }
}

void ActionProcess::reap(int status, ActionOutcome& outcome) {
    pid_ = -1;
    remove_left_work_files();
    outcome = ActionOutcome{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !outcome_from_text(received_, outcome)) {
        outcome = ActionOutcome{};
        outcome.result = 1;
        outcome.messages.push_back(how_it_ended(status));
    }
}
