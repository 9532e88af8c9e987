// The report page opened in a real headless browser: every chart and the
// table are drawn, and the page makes no request of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "report_fixtures.h"
#include "support/test_support.h"

extern char** environ;

namespace {

std::string find_browser() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        std::string path =
            command_output(std::string("command -v ") + name + " 2>/dev/null").output;
        path = path.substr(0, path.find('\n'));
        if (!path.empty()) return path;
    }
    return {};
}

// The first line that a connection sent, or what its bytes were when they are
// no request line.
std::string request_line(const std::string& bytes) {
    const std::string line = bytes.substr(0, bytes.find("\r\n"));
    const bool text = !line.empty() && std::all_of(line.begin(), line.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7f;
    });
    if (text) return line.size() > 300 ? line.substr(0, 300) + "..." : line;
    std::string hex = std::to_string(bytes.size()) + " bytes that are no request line:";
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02x", static_cast<unsigned char>(bytes[i]));
        hex += pair;
    }
    return hex;
}

// The contacts this browser makes of its own accord whatever page it opens,
// and which no switch of its stops: the sign-in's question which accounts the
// profile holds, and the on-demand fetch of one component, which falls back
// to plain HTTP when its tunnel fails. The network time query is switched
// off and stands here for a browser that no longer knows that switch. Each is
// known by its whole request line, '*' standing for a query string, so that a
// page which fetched anything else from the same hosts (a web font, a chart
// script) is still caught.
constexpr const char* browser_contacts[] = {
    "CONNECT accounts.google.com:443 HTTP/1.1",
    "CONNECT update.googleapis.com:443 HTTP/1.1",
    "POST http://update.googleapis.com/service/update2/json?* HTTP/1.1",
    "GET http://clients2.google.com/time/1/current?* HTTP/1.1",
};

bool browser_contact_line(const std::string& line) {
    for (const std::string contact : browser_contacts) {
        const size_t star = contact.find('*');
        if (star == std::string::npos) {
            if (line == contact) return true;
            continue;
        }
        const std::string before = contact.substr(0, star);
        const std::string after = contact.substr(star + 1);
        if (line.size() >= before.size() + after.size() && line.starts_with(before) &&
            line.ends_with(after) && line.find(' ', before.size()) == line.size() - after.size()) {
            return true;
        }
    }
    return false;
}

// Whether a connection sent one of the browser's own contacts and nothing
// else: its head, the body that the head announces, and not a byte more.
bool browser_contact(const std::string& bytes) {
    const size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    if (!browser_contact_line(bytes.substr(0, bytes.find("\r\n")))) return false;
    const std::string head = bytes.substr(0, head_end + 2);
    const std::string length_field = "\r\nContent-Length: ";
    size_t body = 0;
    if (const size_t at = head.find(length_field); at != std::string::npos) {
        body = std::strtoul(head.c_str() + at + length_field.size(), nullptr, 10);
    }
    return bytes.size() == head_end + 4 + body;
}

// A proxy that serves nothing. The browser is told to send every request
// through it, so whatever the page asks for outside its own file arrives
// here. What counts is what a connection sends, not that it was opened: a
// browser connects to its proxy ahead of need and may close the connection
// unused. A request is refused as soon as it is whole, so that a page which
// does fetch something still finishes loading, and the test can name what it
// asked for instead of running into its time limit.
class RequestTrap {
  public:
    RequestTrap() {
        // Port 0: the kernel picks a free port, so runs side by side never
        // meet. Nothing here is inherited by the browser.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, SOMAXCONN) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            pipe2(wake_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot set up the proxy trap: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RequestTrap() {
        stop();
        for (int fd : {listener_, wake_[0], wake_[1]}) {
            if (fd >= 0) close(fd);
        }
    }
    RequestTrap(const RequestTrap&) = delete;
    RequestTrap& operator=(const RequestTrap&) = delete;

    int port() const { return port_; }

    // What each connection sent, in the order they were accepted. Asked for
    // once everything that could connect has gone: connections still queued
    // are taken in and every one is read to its end first.
    std::vector<std::string> received() {
        stop();
        std::vector<std::string> sent;
        for (const Connection& connection : connections_) sent.push_back(connection.bytes);
        return sent;
    }

  private:
    struct Connection {
        int fd = -1;
        std::string bytes;
        bool refused = false;
    };
    // More than any request head; the rest of a longer stream tells nothing.
    static constexpr size_t kept = 64 * 1024;

    void stop() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

    void serve() {
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            std::vector<size_t> open;
            for (size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i].fd < 0) continue;
                watched.push_back({connections_[i].fd, POLLIN, 0});
                open.push_back(i);
            }
            if (poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) break;
            for (size_t k = 0; k < open.size(); ++k) {
                if (watched[k + 2].revents != 0) read_from(connections_[open[k]]);
            }
            if (watched[1].revents != 0) accept_waiting();
        }
        // The browser has gone, so each connection ends at once. The bound
        // only keeps a socket held open elsewhere from stopping the test; what
        // such a connection sent so far is judged all the same.
        accept_waiting();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::vector<pollfd> watched;
            std::vector<size_t> open;
            for (size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i].fd < 0) continue;
                watched.push_back({connections_[i].fd, POLLIN, 0});
                open.push_back(i);
            }
            if (open.empty() || std::chrono::steady_clock::now() >= until) break;
            if (poll(watched.data(), watched.size(), 100) <= 0) continue;
            for (size_t k = 0; k < open.size(); ++k) {
                if (watched[k].revents != 0) read_from(connections_[open[k]]);
            }
        }
        for (Connection& connection : connections_) {
            if (connection.fd >= 0) close(connection.fd);
            connection.fd = -1;
        }
    }

    void accept_waiting() {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            Connection connection;
            connection.fd = fd;
            connections_.push_back(connection);
            read_from(connections_.back());
        }
    }

    void read_from(Connection& connection) {
        char buffer[4096];
        bool ended = false;
        for (;;) {
            const ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                const size_t room = kept - std::min(kept, connection.bytes.size());
                connection.bytes.append(buffer, std::min(room, static_cast<size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The end, or a reset: nothing more can come.
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        if (!connection.refused && to_refuse(connection.bytes)) {
            // The request fails at once instead of waiting for an answer that
            // never comes.
            static const char refusal[] =
                "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (send(connection.fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL) < 0) {
                // Gone already; the end is read next.
            }
            shutdown(connection.fd, SHUT_WR);
            connection.refused = true;
        }
        if (ended) {
            close(connection.fd);
            connection.fd = -1;
        }
    }

    // A request head is whole at its empty line; bytes that cannot begin an
    // HTTP request (another proxy protocol, a name look-up) wait for nothing.
    // The browser's own contacts are left unanswered: refused, they come
    // back by other ways.
    static bool to_refuse(const std::string& bytes) {
        if (bytes.empty()) return false;
        if (bytes[0] < 'A' || bytes[0] > 'Z') return true;
        if (bytes.find("\r\n\r\n") == std::string::npos) return bytes.size() >= kept;
        return !browser_contact_line(bytes.substr(0, bytes.find("\r\n")));
    }

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    // Only the serving thread touches these until it has been joined.
    std::vector<Connection> connections_;
    std::thread thread_;
};

// What reached the trap, told apart: requests that the page could have made
// (every one fails the test), the browser's own contacts, and connections
// that sent nothing.
struct Traffic {
    std::vector<std::string> fetches;
    int own_contacts = 0;
    int silent = 0;

    std::string summary() const {
        std::string text = std::to_string(fetches.size()) + " request(s) reached the proxy:\n";
        for (const std::string& line : fetches) text += "  " + line + "\n";
        text += "set aside: " + std::to_string(own_contacts) + " of the browser's own contacts, " +
                std::to_string(silent) + " connection(s) that sent nothing\n";
        return text;
    }
};

Traffic sort_traffic(const std::vector<std::string>& connections) {
    Traffic traffic;
    for (const std::string& bytes : connections) {
        if (bytes.empty()) {
            ++traffic.silent;
        } else if (browser_contact(bytes)) {
            ++traffic.own_contacts;
        } else {
            traffic.fetches.push_back(request_line(bytes));
        }
    }
    return traffic;
}

// Runs a program in a process group of its own and waits for it; whatever
// of the group it leaves behind is ended and waited for too, so that no part
// of the browser can still send a request once the trap stops reading.
// Returns the wait status, or -1 when the program could not be started.
int run_alone(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const std::string& output,
              const std::string& errors) {
    // The browser's helper processes outlive it now and then; as their
    // reaper this process can wait for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int started =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL);
    for (;;) {
        const pid_t gone = waitpid(-pid, nullptr, 0);
        if (gone > 0 || (gone < 0 && errno == EINTR)) continue;
        break;
    }
    return status;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool has(int x, int y, unsigned rgb, int tolerance = 40) const {
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        auto near = [&](int value, int want) { return std::abs(value - want) <= tolerance; };
        return near(p[0], (rgb >> 16) & 0xff) && near(p[1], (rgb >> 8) & 0xff) &&
               near(p[2], rgb & 0xff);
    }
};

Image read_png(const std::string& name) {
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, name.c_str())) return image;
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) image = Image{};
    return image;
}

// Bands of rows in which a colour appears, separated by rows without it.
int bands_with_colour(const Image& image, unsigned rgb, int tolerance = 20) {
    int bands = 0;
    bool inside = false;
    int gap = 0;
    for (int y = 0; y < image.height; ++y) {
        bool found = false;
        for (int x = 0; x < image.width && !found; ++x) found = image.has(x, y, rgb, tolerance);
        if (found) {
            if (!inside) ++bands;
            inside = true;
            gap = 0;
        } else if (inside && ++gap > 24) {
            inside = false;
        }
    }
    return bands;
}

// A report whose times are the base times scaled, so the runs' lines differ.
std::string csv_run(const char* load, double scale) {
    auto t = [scale](double seconds) {
        char field[16];
        std::snprintf(field, sizeof field, ",%6.1f", seconds * scale);
        return std::string(field);
    };
    const struct {
        const char* head;
        double seconds[3];
    } rows[] = {
        {"\"Append to file     :\"", {4, 2, 1}}, {"\"Sequential read    :\"", {3, 2, 1}},
        {"\"Sequential write   :\"", {4, 3, 2}}, {"\"Random read        :\"", {6, 3, 2}},
        {"\"Random write       :\"", {7, 4, 2}}, {"\"  Record totals    :\"", {24, 14, 8}},
    };
    std::string text =
        std::string(
            "\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\r\n\r\n"
            "\"LAN  Name: \",\"Lab\"\r\n\"Test Type: \",\"LAN Benchmark TIMED Test\"\r\n"
            "\"Load Type: \",\"") +
        load +
        "\"\r\n\"Evaluator: \",\"Ann\"\r\n\"Comment  : \",\"\"\r\n"
        "\"File size: \",1048576,\" bytes\"\r\n\r\n\r\n"
        "\"Record size (bytes):\",   512,  4096, 16384\r\n";
    for (const auto& row : rows) {
        text += row.head;
        for (const double seconds : row.seconds) text += t(seconds);
        text += "\r\n";
    }
    return text + "\r\n\"Total time         :\"" + t(46) + "\r\n\r\n\r\n";
}

// The command as an operator runs it: a good page replaces the old one, and
// nothing that holds no report (a directory, the setup file given by
// mistake) does.
TEST(ReportCommand, WritesThePageOnlyFromAFileThatHoldsReports) {
    ScopedTempDir dir;
    const std::string report = std::string(VEXBENCH_REPORT_BINARY) + " 2>/dev/null";
    write_file("VEXBENCH.HTML", "the earlier page");
    write_file("VEXBENCH.ARG", "Unspecified\r\nUnspecified\r\n\r\n1MB  512\r\n");
    ASSERT_EQ(mkdir("RESULTS", 0777), 0);
    struct Case {
        const char* arguments;
        int status;
    };
    for (const Case c : {Case{" RESULTS", 1}, Case{" VEXBENCH.ARG", 1}, Case{" MISSING.CSV", 1}}) {
        SCOPED_TRACE(c.arguments);
        const int status = std::system(
            (std::string(VEXBENCH_REPORT_BINARY) + c.arguments + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(read_file("VEXBENCH.HTML"), "the earlier page");
    }
    write_file("VEXBENCH.CSV", csv_run("none", 1.0));
    EXPECT_EQ(std::system(report.c_str()), 0);
    EXPECT_NE(read_file("VEXBENCH.HTML").find("<svg"), std::string::npos);
}

// One run of the browser on one page, in a folder of its own: a new, empty
// profile and home, so that nothing of an earlier run or of the user's
// settings is read, and the screenshot, the document and the log beside them.
struct BrowserRun {
    int status = -1;
    Image shot;
    std::string dom;
    std::string log;
    Traffic traffic;
};

BrowserRun open_in_browser(const std::string& browser, const std::string& page,
                           const std::string& folder) {
    BrowserRun run;
    const std::string profile = folder + "/profile";
    const std::string home = folder + "/home";
    if (mkdir(folder.c_str(), 0700) != 0 || mkdir(profile.c_str(), 0700) != 0 ||
        mkdir(home.c_str(), 0700) != 0) {
        ADD_FAILURE() << "cannot make the browser's folders in " << folder;
        return run;
    }
    RequestTrap trap;
    std::vector<std::string> arguments = {
        browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile,
        // Background traffic that the switches above leave on.
        "--disable-default-apps", "--disable-features=NetworkTimeServiceQuerying",
        // Every request, to loopback addresses too, goes to the trap. No name
        // is looked up, so nothing leaves the machine should a request pass
        // the proxy by.
        "--proxy-server=http://127.0.0.1:" + std::to_string(trap.port()),
        "--proxy-bypass-list=<-loopback>",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        // The page alone, at a fixed size and in plain sRGB, every frame drawn
        // to its end before it is shown: the screenshot holds the finished
        // page in the colours the page gives.
        "--hide-scrollbars", "--window-size=1000,2600", "--force-device-scale-factor=1",
        "--force-color-profile=srgb", "--run-all-compositor-stages-before-draw",
        // The screenshot and the document come from one and the same load.
        "--screenshot=" + folder + "/page.png", "--dump-dom"};
    // The browser refuses to run as root inside its sandbox.
    if (geteuid() == 0) arguments.push_back("--no-sandbox");
    arguments.push_back(page);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "HOME=", 5) != 0) environment.push_back(*entry);
    }
    environment.push_back("HOME=" + home);
    run.status = run_alone(arguments, environment, folder + "/dom.html", folder + "/browser.log");
    run.traffic = sort_traffic(trap.received());
    run.shot = read_png(folder + "/page.png");
    run.dom = read_file(folder + "/dom.html");
    run.log = read_file(folder + "/browser.log");
    return run;
}

bool finished(const BrowserRun& run) {
    return run.status != -1 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// The end of the browser's log, which says why a run went wrong.
std::string log_tail(const BrowserRun& run) {
    const size_t keep = 4000;
    return "the browser's log:\n" +
           (run.log.size() > keep ? run.log.substr(run.log.size() - keep) : run.log);
}

class ReportBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        browser = find_browser();
        if (browser.empty()) {
            GTEST_SKIP() << "no chromium on this machine (scripts/install-deps.sh installs it)";
        }
    }
    ScopedTempDir dir;
    std::string browser;
};

TEST_F(ReportBrowser, ChartsAndTableAreDrawnAndNothingIsFetched) {
    write_file("VEXBENCH.CSV", csv_run("none", 1.0) + csv_run("4 stations, \"DB\"", 2.0));
    ASSERT_EQ(std::system((std::string(VEXBENCH_REPORT_BINARY) + " 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(exists("VEXBENCH.HTML"));

    const BrowserRun run =
        open_in_browser(browser, "file://" + dir.path() + "/VEXBENCH.HTML", dir.path() + "/run");
    ASSERT_TRUE(finished(run)) << "status " << run.status << "\n" << log_tail(run);

    size_t charts = 0;
    for (size_t at = run.dom.find("<svg"); at != std::string::npos;
         at = run.dom.find("<svg", at + 1)) {
        ++charts;
    }
    EXPECT_EQ(charts, 5u);
    EXPECT_NE(run.dom.find("<table id=\"runs\">"), std::string::npos);

    ASSERT_GT(run.shot.width, 0) << "no screenshot\n" << log_tail(run);
    // Each run's colour stands in the legend and in all five charts.
    EXPECT_GE(bands_with_colour(run.shot, 0x1f77b4), 6);
    EXPECT_GE(bands_with_colour(run.shot, 0xd62728), 6);
    // The table's heading row is drawn on its grey background.
    EXPECT_GE(bands_with_colour(run.shot, 0xeeeeee, 3), 1);
    EXPECT_TRUE(run.traffic.fetches.empty()) << "the page fetched something\n"
                                             << run.traffic.summary();
}

// The precise figures drawn: throughput and p99 charts per test, the latency
// table, a rate chart per load. Two runs with equal figures stay apart: each
// series has its own marker and dash and stands beside the other in its
// band, so both colours show in every chart.
TEST_F(ReportBrowser, PreciseChartsKeepTheirSeriesApart) {
    fixtures::Sample a, b, c;
    a.load = b.load = "none";
    c.load = "4 stations";
    write_file("VEXBENCH.CSV",
               fixtures::csv_report(a) + fixtures::csv_report(b) + fixtures::csv_report(c));
    write_file("VEXBENCH.JSONL",
               fixtures::timed_record(a, "ws01", "2026-12-24T10:00:00Z") +
                   fixtures::timed_record(b, "ws01", "2026-12-24T10:10:00Z") +
                   fixtures::timed_record(c, "ws02", "2026-12-24T10:20:00Z", {.scale = 3.0}) +
                   fixtures::load_record(1, "ws03", "2026-12-24T09:59:00Z", {10, 12, 14, 9}) +
                   fixtures::load_record(2, "ws04", "2026-12-24T09:58:00Z", {3, 3, 4}) +
                   fixtures::load_record(3, "ws05", "2026-12-24T09:57:00Z", {100, 0, 90}));
    ASSERT_EQ(std::system((std::string(VEXBENCH_REPORT_BINARY) + " 2>/dev/null").c_str()), 0);

    const BrowserRun run =
        open_in_browser(browser, "file://" + dir.path() + "/VEXBENCH.HTML", dir.path() + "/run");
    ASSERT_TRUE(finished(run)) << "status " << run.status << "\n" << log_tail(run);
    for (const char* id :
         {"throughput-0", "throughput-4", "latency-0", "latency-4", "rate-1", "rate-2", "rate-3"})
        EXPECT_NE(run.dom.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
    EXPECT_NE(run.dom.find("<table id=\"latency\">"), std::string::npos);
    // The whole seconds of runs that have precise figures are in the table.
    EXPECT_EQ(run.dom.find("id=\"chart-0\""), std::string::npos);
    // The three runs' series are drawn three ways, with the dash the browser
    // kept in its document.
    const size_t chart = run.dom.find("id=\"throughput-0\"");
    const std::string first = run.dom.substr(chart, run.dom.find("</figure>", chart) - chart);
    for (const char* style :
         {"marker-circle dash-0", "marker-square dash-1", "marker-triangle dash-2"})
        EXPECT_NE(first.find(std::string("<g class=\"series ") + style + "\">"), std::string::npos)
            << style;
    EXPECT_NE(first.find("stroke-dasharray=\"9 4\""), std::string::npos);
    EXPECT_NE(first.find("stroke-dasharray=\"2 3\""), std::string::npos);

    ASSERT_GT(run.shot.width, 0) << "no screenshot\n" << log_tail(run);
    // Runs 1 and 2 have the same figures, yet both colours show in each
    // chart the screenshot holds (the first charts of the page).
    const int blue = bands_with_colour(run.shot, 0x1f77b4);
    const int red = bands_with_colour(run.shot, 0xd62728);
    EXPECT_GE(blue, 3);
    EXPECT_EQ(red, blue);
    EXPECT_GE(bands_with_colour(run.shot, 0x2ca02c), 3);
    EXPECT_TRUE(run.traffic.fetches.empty()) << "the page fetched something\n"
                                             << run.traffic.summary();
}

// What the records add beside the TIMED Test's figures: the scaling of a
// fleet run's phases, each load's table with a lock warning in a row of its
// own, the builds. The browser keeps every element where the page put it.
TEST_F(ReportBrowser, ScalingLoadAndBuildTablesAreDrawn) {
    fixtures::Sample s;
    std::string jsonl;
    const int load_stations[] = {0, 1, 2, 4};
    for (int phase = 0; phase < 4; ++phase)
        jsonl +=
            fixtures::timed_record(s, "ws01", "2026-12-24T10:00:00Z",
                                   {.scale = 1.0 + load_stations[phase],
                                    .fleet = fixtures::fleet("aaaabbbbccccddddeeeeffff00001111",
                                                             phase, load_stations[phase])});
    jsonl += fixtures::load_record(1, "ws02", "2026-12-24T09:59:00Z", {10, 12, 14, 9}) +
             fixtures::load_record(1, "ws06", "2026-12-24T09:59:30Z", {80000, 80000}, 1,
                                   {{"read_errors", 160000}}) +
             fixtures::load_record(2, "ws03", "2026-12-24T09:58:00Z", {3, 3, 4}, 2) +
             fixtures::load_record(3, "ws04", "2026-12-24T09:57:00Z", {100, 0, 90}, 1,
                                   {{"lock_refusals", 4},
                                    {"lock_warning", "Warning: byte-range locks are not kept"}}) +
             fixtures::build_record("ws05", "2026-12-24T09:00:00Z", false) +
             // The station of phase 1, its figures during the TIMED Test beside
             // the whole run's, with errors that take a row as wide as its table.
             fixtures::in_fleet(
                 fixtures::load_record(2, "ws07", "2026-12-24T09:59:40Z", {300, 300}, 1,
                                       {{"read_errors", 7}, {"window", fixtures::window(2, 290)}}),
                 fixtures::fleet("aaaabbbbccccddddeeeeffff00001111", 1, 1));
    write_file("VEXBENCH.JSONL", jsonl);
    ASSERT_EQ(
        std::system((std::string(VEXBENCH_REPORT_BINARY) + " VEXBENCH.JSONL 2>/dev/null").c_str()),
        0);

    const BrowserRun run =
        open_in_browser(browser, "file://" + dir.path() + "/VEXBENCH.HTML", dir.path() + "/run");
    ASSERT_TRUE(finished(run)) << "status " << run.status << "\n" << log_tail(run);
    for (const char* id :
         {"scaling-0", "scaling-4", "scaling-p99-0", "scaling-p99-4", "applied-0", "applied-p99-4",
          "rate-1", "rate-2", "rate-3", "load-1", "load-2", "load-3", "builds"})
        EXPECT_NE(run.dom.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
    // The lock warning's row spans the whole table, inside it.
    const size_t table = run.dom.find("<table id=\"load-3\">");
    ASSERT_NE(table, std::string::npos);
    const std::string load_3 = run.dom.substr(table, run.dom.find("</table>", table) - table);
    EXPECT_NE(load_3.find("<tr class=\"warnings\"><td colspan=\"16\">Warning: byte-range locks "
                          "are not kept</td></tr>"),
              std::string::npos)
        << load_3;
    EXPECT_NE(run.dom.find("<td>aaaabbbb, phase 3: 4 load stations</td>"), std::string::npos);
    const size_t load_2 = run.dom.find("<table id=\"load-2\">");
    ASSERT_NE(load_2, std::string::npos);
    const std::string disk = run.dom.substr(load_2, run.dom.find("</table>", load_2) - load_2);
    EXPECT_NE(disk.find(">290 per second, p50 4.00 \xc2\xb5s, p99 16.0 \xc2\xb5s</td>"),
              std::string::npos)
        << disk;
    EXPECT_NE(disk.find("<tr class=\"errors\"><td colspan=\"14\">7 read errors in 600 records "
                        "read</td></tr>"),
              std::string::npos)
        << disk;
    // The run whose every step failed is marked in its table and its legend.
    const size_t load_1 = run.dom.find("<table id=\"load-1\">");
    ASSERT_NE(load_1, std::string::npos);
    EXPECT_NE(run.dom.substr(load_1, run.dom.find("</table>", load_1) - load_1)
                  .find("<tr class=\"errors\"><td colspan=\"13\">every step failed: 160000 read "
                        "errors in 160000 steps</td></tr>"),
              std::string::npos);
    const size_t rate_1 = run.dom.find("id=\"rate-1\"");
    ASSERT_NE(rate_1, std::string::npos);
    EXPECT_NE(run.dom.substr(rate_1, run.dom.find("</figure>", rate_1) - rate_1)
                  .find(" UTC (every step failed)</text>"),
              std::string::npos);
    ASSERT_GT(run.shot.width, 0) << "no screenshot\n" << log_tail(run);
    EXPECT_TRUE(run.traffic.fetches.empty()) << "the page fetched something\n"
                                             << run.traffic.summary();
}

// The trap is worth what it catches: a page that does fetch, opened the same
// way, has its requests named and still finishes. Should the browser ever
// pass the proxy by, this fails instead of the test above passing for nothing.
TEST_F(ReportBrowser, APageThatFetchesHasItsRequestsNamed) {
    write_file("FETCHES.HTML",
               "<!DOCTYPE html><html><head>"
               "<link rel=\"stylesheet\" href=\"http://fetch.test/style.css\"></head>"
               "<body><img src=\"https://fetch.test/mark.png\" alt=\"\"></body></html>");
    const BrowserRun run =
        open_in_browser(browser, "file://" + dir.path() + "/FETCHES.HTML", dir.path() + "/run");
    ASSERT_TRUE(finished(run)) << "status " << run.status << "\n" << log_tail(run);
    const std::vector<std::string>& fetches = run.traffic.fetches;
    for (const char* request :
         {"GET http://fetch.test/style.css HTTP/1.1", "CONNECT fetch.test:443 HTTP/1.1"}) {
        EXPECT_NE(std::find(fetches.begin(), fetches.end(), request), fetches.end())
            << request << " is missing\n"
            << run.traffic.summary();
    }
}

// Opens a connection to the trap, sends the bytes and closes its sending side;
// returns what the trap answered once the trap has closed its side too.
std::string visit(int port, const std::string& bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot reach the trap: " << std::strerror(errno);
        if (fd >= 0) close(fd);
        return {};
    }
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    close(fd);
    return answer;
}

// A connection counts by what arrives on it: nothing is a connection made
// ahead of need; a request of any kind, whole or cut short, is a fetch; of
// the browser's own contacts only the exact requests are set aside.
TEST(ReportBrowserTrap, CountsRequestsNotConnections) {
    RequestTrap trap;
    const std::string accounts =
        "CONNECT accounts.google.com:443 HTTP/1.1\r\nHost: accounts.google.com:443\r\n\r\n";
    EXPECT_EQ(visit(trap.port(), ""), "");
    // The browser's own contacts are left unanswered, everything else refused.
    EXPECT_EQ(visit(trap.port(), accounts), "");
    visit(trap.port(),
          "GET http://clients2.google.com/time/1/current?cup2key=10:ab HTTP/1.1\r\n"
          "Host: clients2.google.com\r\n\r\n");
    // The same maker's hosts are no pass for the page.
    EXPECT_EQ(visit(trap.port(),
                    "CONNECT fonts.googleapis.com:443 HTTP/1.1\r\n"
                    "Host: fonts.googleapis.com:443\r\n\r\n")
                  .substr(0, 13),
              "HTTP/1.1 403 ");
    visit(trap.port(),
          "GET http://www.gstatic.com/charts/loader.js HTTP/1.1\r\nHost: www.gstatic.com\r\n\r\n");
    // A request behind one of the browser's own on the same connection.
    visit(trap.port(), accounts + "GET http://fetch.test/ HTTP/1.1\r\n\r\n");
    // Half a request line, then the connection closed.
    visit(trap.port(), "GET http://fetch.te");
    // A SOCKS greeting and a name look-up for fetch.test, as sent over TCP.
    visit(trap.port(), std::string("\x05\x01\x00", 3));
    const std::string look_up(
        "\x00\x1c\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
        "\x05"
        "fetch\x04test\x00\x00\x01\x00\x01",
        30);
    visit(trap.port(), look_up);

    const Traffic traffic = sort_traffic(trap.received());
    EXPECT_EQ(traffic.silent, 1);
    EXPECT_EQ(traffic.own_contacts, 2);
    EXPECT_EQ(
        traffic.fetches,
        (std::vector<std::string>{
            "CONNECT fonts.googleapis.com:443 HTTP/1.1",
            "GET http://www.gstatic.com/charts/loader.js HTTP/1.1",
            "CONNECT accounts.google.com:443 HTTP/1.1",
            "GET http://fetch.te",
            "3 bytes that are no request line: 05 01 00",
            "30 bytes that are no request line: 00 1c 12 34 01 00 00 01 00 00 00 00 00 00 05 66",
        }))
        << traffic.summary();
}

}  // namespace
