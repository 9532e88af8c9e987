#include "helpers/check/lock_probe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "database/data_base_files.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/own_files.h"
#include "platform/signal_cleanup.h"

namespace {

constexpr int32_t probe_length = 4;

const char* lock_answer(int result) {
    return result == 0 ? "granted" : result == 1 ? "refused" : "not available";
}

// Beside an answer: whether it is the one locks that exclude must give.
const char* judgement(int answer, int must) {
    if (answer == must) return " (as it must be)";
    return must == 1 ? "  ** MUST BE REFUSED **" : "  ** MUST BE GRANTED **";
}

// One lock request at offset 0 through its own open of the file.
int request_on(FileHandle file) {
    seek_to(file, 0);
    return try_lock_region(file, probe_length);
}

void release_on(FileHandle file) {
    seek_to(file, 0);
    unlock_region(file, probe_length);
}

// A further open of the probe file, by its name: only the very file made
// for the probe, never whatever someone put in its place meanwhile.
FileHandle reopen(const OwnFile& probe, const FileIdentity& made) {
    return open_own_file_again(probe.path, made, O_RDWR);
}

// The answer a child process gets for the same range through an open of its own.
int request_from_child(const OwnFile& probe, const FileIdentity& made) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const FileHandle file = reopen(probe, made);
        const int result = file < 0 ? 3 : request_on(file);
        _exit(result < 0 ? 2 : result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == 2 || code == 3 ? -1 : code;
}

}  // namespace

int probe_locks(const char* directory, std::FILE* out) {
    // A new file under a name nobody can guess: a name planted beforehand
    // (a link to someone's file) is passed over, never written through. A
    // signal that ends the probe takes the file away.
    const RemovalOnSignals removal_on_signals;
    OwnFile probe;
    FileIdentity made;
    if (!create_own_file(directory, ".vexbench-lock-probe-", "", probe) ||
        !identify_file(probe.descriptor, made)) {
        std::fprintf(out, "Cannot make a probe file in %s: %s\n", directory, std::strerror(errno));
        close_own_file(probe);
        remove_own_file(probe);
        return 2;
    }
    const FileHandle first = probe.descriptor;
    const FileHandle second = reopen(probe, made);
    std::fprintf(out, "Probing byte-range locks in %s\n", directory);
    bool works = second >= 0;
    const int taken = request_on(first);
    std::fprintf(out, "  write lock on bytes 0-3 through a first open:         %s\n",
                 lock_answer(taken));
    if (taken != 0) {
        works = false;
    } else {
        const int through_second = second >= 0 ? request_on(second) : -1;
        std::fprintf(out, "  the same range through a second open of the file:    %s%s\n",
                     lock_answer(through_second), judgement(through_second, 1));
        if (through_second == 0) release_on(second);
        const int from_child = request_from_child(probe, made);
        std::fprintf(out, "  the same range from another process:                 %s%s\n",
                     lock_answer(from_child), judgement(from_child, 1));
        release_on(first);
        const int again = second >= 0 ? request_on(second) : -1;
        std::fprintf(out, "  through the second open once released:               %s%s\n",
                     lock_answer(again), judgement(again, 0));
        if (again == 0) release_on(second);
        works = works && through_second == 1 && from_child == 1 && again == 0;
    }
    if (second >= 0) close_file(second);
    close_own_file(probe);
    remove_own_file(probe);
    if (works) {
        std::fprintf(out,
                     "Verdict: byte-range locks in %s exclude each other.\n"
                     "This proves exclusion within this station only: a client that locks in its\n"
                     "own kernel alone passes it too. For the proof between stations run\n"
                     "\"vexbench-check locks --stations N\" on all N stations at once.\n",
                     directory);
        return 0;
    }
    std::fprintf(
        out,
        "Verdict: byte-range locks in %s do NOT exclude each other; the data base load would\n"
        "corrupt its shared files here.\n",
        directory);
    return 1;
}

int hold_header_lock(const char* index_path, int seconds, std::FILE* out) {
    const FileHandle file =
        open_file(index_path, open_read_write | open_binary, Sharing::deny_none);
    if (file < 0) {
        std::fprintf(out, "Cannot open %s: %s\n", index_path, std::strerror(errno));
        return 2;
    }
    if (lock_at(file, 0, update_lock_length) != 0) {
        std::fprintf(out, "The header lock of %s is held elsewhere and was refused.\n", index_path);
        close_file(file);
        return 1;
    }
    std::fprintf(out, "Holding the header lock of %s for %d seconds.\n", index_path, seconds);
    std::fflush(out);
    for (int left = seconds; left > 0; --left) sleep(1);
    unlock_at(file, 0, update_lock_length);
    close_file(file);
    std::fprintf(out, "Released.\n");
    return 0;
}
