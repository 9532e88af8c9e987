/*
 * Drives the program under test through the tmux command line: each key press and each look at the
 * screen is a shell command run by command_output and addressed to a private server by its socket
 * name. The constructor starts that server with a detached session of fixed size, and the
 * destructor kills it. Nothing is pushed from the terminal, so the waiting methods look again
 * every 30 ms until a deadline. The pane is kept after its program ends, which is what lets the
 * exit status and the last screen be read.
 */
#include "support/tmux_station.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace {

// Inside single quotes only the quote itself is special to the shell: it is closed, escaped and
// opened again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::atomic<int> next_station{0};

}  // namespace

TmuxStation::TmuxStation(const std::string& directory, const std::string& arguments, int rows,
                         int columns, const std::string& program) {
    // The process id separates test programs running side by side, the counter the stations within
    // one.
    socket_ = "vexbench-e2e-" + std::to_string(getpid()) + "-" + std::to_string(next_station++);
    config_ = directory + "/.tmux-" + socket_ + ".conf";
    {
        // The inner block closes the file, and so flushes it, before the first tmux command reads
        // it.
        std::ofstream conf(config_);
        // Without the status line every row belongs to the program; with no escape time a lone
        // Escape is passed on at once.
        conf << "set -g remain-on-exit on\nset -g status off\nset -g escape-time 0\n";
    }
    const std::string binary = program.empty() ? std::string(VEXBENCH_BINARY) : program;
    std::ostringstream command;
    // Program and arguments travel as one quoted word, which the shell started by tmux splits
    // again, so `arguments` may hold several.
    command << "new-session -d -s station -x " << columns << " -y " << rows << " -c "
            << shell_quote(directory) << " " << shell_quote(binary + " " + arguments);
    tmux(command.str());
}

TmuxStation::~TmuxStation() {
    tmux("kill-server");
    unlink(config_.c_str());
}

std::string TmuxStation::tmux(const std::string& arguments) {
    return command_output("tmux -L " + socket_ + " -f " + shell_quote(config_) + " " + arguments +
                          " 2>/dev/null")
        .output;
}

void TmuxStation::type(const std::string& text) {
    // Without -l tmux would take a text such as Enter for the key of that name.
    tmux("send-keys -t station -l " + shell_quote(text));
}

void TmuxStation::press(const std::string& key_name) {
    tmux("send-keys -t station " + key_name);
}

std::vector<std::string> TmuxStation::screen() {
    std::vector<std::string> rows;
    std::istringstream in(tmux("capture-pane -p -t station"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

std::string TmuxStation::row(int row) {
    const auto rows = screen();
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : std::string();
}

std::string TmuxStation::text_at(int row_number, int column, int length) {
    std::string line = row(row_number);
    // Pads a short row and cuts a long one: with column 10 and length 5, the row "abc" grows to 15
    // characters and gives five blanks.
    line.resize(static_cast<size_t>(column + length), ' ');
    return line.substr(static_cast<size_t>(column), static_cast<size_t>(length));
}

std::string TmuxStation::from(int row_number, int column) {
    const std::string line = row(row_number);
    return line.size() > static_cast<size_t>(column) ? line.substr(static_cast<size_t>(column))
                                                     : std::string();
}

bool TmuxStation::wait_for_main_menu(int timeout_ms) {
    // Each wait has the whole timeout, so a failure can take nearly twice as long.
    return wait_for(22, 10, "Please select an item: ", timeout_ms) &&
           wait_for(19, 10, "X   Exit to DOS", timeout_ms);
}

bool TmuxStation::wait_for(int row_number, int column, const std::string& text, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto rows = screen();
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            if (row_number >= 0 && r != row_number) continue;
            std::string line = rows[r];
            if (column >= 0) {
                // screen() strips trailing blanks, so the row is padded before comparing: the menu
                // prompt at column 10 has 23 characters with its final blank, and the row is
                // brought to 33.
                line.resize(static_cast<size_t>(column) + text.size(), ' ');
                if (line.compare(static_cast<size_t>(column), text.size(), text) == 0) return true;
            } else if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        // Checked after a look, so even a timeout of 0 examines the screen once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

bool TmuxStation::running() {
    // No answer from the server counts as not running.
    return tmux("display-message -p -t station '#{pane_dead}'").rfind("0", 0) == 0;
}

int TmuxStation::wait_for_exit(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // A program that exited with status 3 shows as "1 3"; while it runs the first figure is 0.
        const std::string dead =
            tmux("display-message -p -t station '#{pane_dead} #{pane_dead_status}'");
        // tmux can report the pane dead a moment before it knows the status.
        if (dead.rfind("1 ", 0) == 0 && dead.size() > 2 && dead[2] >= '0' && dead[2] <= '9') {
            return std::stoi(dead.substr(2));
        }
        // Now and then the tmux server misses the SIGCHLD of the pane's
        // program and leaves it unreaped, with no status, for good; another
        // SIGCHLD makes it reap.
        if (dead.rfind("1", 0) == 0) {
            const std::string server = tmux("display-message -p '#{pid}'");
            // A process id of 0 must not get through: kill would signal the test's own process
            // group.
            if (!server.empty() && server[0] >= '1' && server[0] <= '9')
                kill(std::stoi(server), SIGCHLD);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return -1;
}

std::string TmuxStation::dump() {
    std::string text = "---- screen ----\n";
    int r = 0;
    for (const auto& line : screen()) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", r++);
        text += number + line + "\n";
    }
    return text;
}
