// The report page opened in a real headless browser: every chart and the
// table are drawn, and the page makes no request of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

// Runs the report program on generated CSV files, then has an installed headless browser draw the
// resulting page. The browser runs twice with the same flags: one run gives a screenshot, in which
// bands of each run's colour are counted, and the other gives the DOM, in which the charts and the
// table are looked for. RequestTrap serves as the browser's proxy through both runs, so it must be
// listening before the flags are built from its port. The browser test is skipped when no browser
// is found.
std::string find_browser() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const std::string command = std::string("command -v ") + name + " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char path[512] = {0};
            // The shell prints nothing for a name it cannot find, so a failed read means that the
            // next name is tried.
            const bool found = std::fgets(path, sizeof path, pipe) != nullptr;
            pclose(pipe);
            if (found) {
                // The trailing newline has to go, because the path becomes the start of a shell
                // command and would otherwise end it there.
                std::string result(path);
                while (!result.empty() && result.back() == '\n') result.pop_back();
                return result;
            }
        }
    }
    return {};
}

// Listens on a loopback port that the browser is told to use as its proxy:
// any request the page made for anything outside the file would arrive here.
// The browser's own service traffic (clock, updates, sign-in) goes to its
// maker's hosts and is told apart by the host it asks for.
class RequestTrap {
public:
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
    // tells which. The thread starts last, once the socket it polls is listening.
    RequestTrap() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                // The wait ends after 50 ms at most, so the loop notices stop_ even when nobody
                // connects.
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int client = accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        record(client);
                        close(client);
                    }
                }
            }
        });
    }
    ~RequestTrap() {
        // The order matters: the flag ends the loop, join waits for the thread to leave it, and
        // only then is the socket it was polling closed.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    std::string requests() {
        // The text is copied under the lock, since the thread may be appending to it.
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }

private:
    static bool browser_service(const std::string& line) {
        for (const char* host : {"google.com", "googleapis.com", "gstatic.com", "gvt1.com", "gvt2.com"}) {
            const size_t at = line.find(host);
            // The character before the host must be a dot or a slash, so a longer name that merely
            // ends in a listed one does not match.
            if (at != std::string::npos && at > 0 && (line[at - 1] == '.' || line[at - 1] == '/')) return true;
        }
        return false;
    }
    void record(int client) {
        pollfd p{client, POLLIN, 0};
        char buffer[2048] = {0};
        // Waits up to two seconds for the client to send something. A client that sends nothing,
        // or fails, leaves an empty line, which still counts as a connection.
        const ssize_t n = poll(&p, 1, 2000) > 0 ? recv(client, buffer, sizeof buffer - 1, 0) : 0;
        std::string line(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        // Only the request line is kept, up to the first carriage return; without one, the whole
        // text stays.
        line = line.substr(0, line.find('\r'));
        if (browser_service(line)) return;
        ++connections_;
        std::lock_guard<std::mutex> hold(mutex_);
        requests_ += line + "\n";
    }
    std::mutex mutex_;
    std::string requests_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // Compares red, green and blue separately and ignores alpha. There is no range check, so x and
    // y must lie inside the image. In an image 1000 wide, the pixel at x 3, y 2 starts at byte (2
    // * 1000 + 3) * 4 = 8012.
    bool has(int x, int y, unsigned rgb, int tolerance = 40) const {
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        auto near = [&](int value, int want) { return std::abs(value - want) <= tolerance; };
        return near(p[0], (rgb >> 16) & 0xff) && near(p[1], (rgb >> 8) & 0xff) && near(p[2], rgb & 0xff);
    }
};

Image read_png(const std::string& name) {
    Image image;
    png_image png{};
    // libpng checks this field before it reads anything, so it must be set first.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, name.c_str())) return image;
    // The format has to be chosen before PNG_IMAGE_SIZE, which works out the bytes per pixel from
    // it.
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    // A picture that fails halfway is thrown away whole, so callers need only check for a width of
    // 0.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) image = Image{};
    return image;
}

// Bands of rows in which a colour appears, separated by rows without it.
int bands_with_colour(const Image& image, unsigned rgb, int tolerance = 20) {
    // A band ends only after more than 24 rows in a row without the colour. Rows 10 and 30 have 19
    // empty rows between them and make one band; rows 10 and 40 have 29 and make two. Small breaks
    // within one chart therefore do not raise the count.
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
    // Gives one CSV field with its leading comma, so 4 seconds at scale 1 becomes a comma and then
    // 4.0 padded to six characters.
    auto t = [scale](double seconds) {
        char field[16];
        std::snprintf(field, sizeof field, ",%6.1f", seconds * scale);
        return std::string(field);
    };
    // The totals must agree with the rows above them: the first column is 4 + 3 + 4 + 6 + 7 = 24,
    // the others come to 14 and 8, and together they make 46. Change one figure and its totals
    // must change too.
    std::string text;
    text = std::string("\"====  QUORVEX Labs LAN Benchmark Program V2.00  ====\"\r\n\r\n"
                       "\"LAN  Name: \",\"Lab\"\r\n\"Test Type: \",\"LAN Benchmark TIMED Test\"\r\n"
                       "\"Load Type: \",\"") + load + "\"\r\n\"Evaluator: \",\"Ann\"\r\n\"Comment  : \",\"\"\r\n"
                       "\"File size: \",1048576,\" bytes\"\r\n\r\n\r\n"
                       "\"Record size (bytes):\",   512,  4096, 16384\r\n"
                       "\"Append to file     :\"" + t(4) + t(2) + t(1) + "\r\n"
                       "\"Sequential read    :\"" + t(3) + t(2) + t(1) + "\r\n"
                       "\"Sequential write   :\"" + t(4) + t(3) + t(2) + "\r\n"
                       "\"Random read        :\"" + t(6) + t(3) + t(2) + "\r\n"
                       "\"Random write       :\"" + t(7) + t(4) + t(2) + "\r\n"
                       "\"  Record totals    :\"" + t(24) + t(14) + t(8) + "\r\n\r\n"
                       "\"Total time         :\"" + t(46) + "\r\n\r\n\r\n";
    return text;
}

// The command as an operator runs it: a good page replaces the old one, and
// nothing that holds no report (a directory, the setup file given by
// mistake) does.
TEST(ReportCommand, WritesThePageOnlyFromAFileThatHoldsReports) {
    ScopedTempDir dir;
    const std::string report = std::string(VEXBENCH_REPORT_BINARY) + " 2>/dev/null";
    // A recognisable text stands in for an old page, so any write by a refused command shows up.
    write_file("VEXBENCH.HTML", "the earlier page");
    write_file("VEXBENCH.ARG", "Unspecified\r\nUnspecified\r\n\r\n1MB  512\r\n");
    ASSERT_EQ(mkdir("RESULTS", 0777), 0);
    struct Case {
        const char* arguments;
        int status;
    };
    for (const Case c : {Case{" RESULTS", 1}, Case{" VEXBENCH.ARG", 1}, Case{" MISSING.CSV", 1}}) {
        SCOPED_TRACE(c.arguments);
        const int status = std::system((std::string(VEXBENCH_REPORT_BINARY) + c.arguments + " 2>/dev/null").c_str());
        // WEXITSTATUS means something only for a process that exited normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(read_file("VEXBENCH.HTML"), "the earlier page");
    }
    // The CSV file is created only after the refused cases, and the command then finds it without
    // an argument.
    write_file("VEXBENCH.CSV", csv_run("none", 1.0));
    EXPECT_EQ(std::system(report.c_str()), 0);
    EXPECT_NE(read_file("VEXBENCH.HTML").find("<svg"), std::string::npos);
}

TEST(ReportBrowser, ChartsAndTableAreDrawnAndNothingIsFetched) {
    const std::string browser = find_browser();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (scripts/install-deps.sh installs it)";
    ScopedTempDir dir;
    write_file("VEXBENCH.CSV", csv_run("none", 1.0) + csv_run("4 stations, \"DB\"", 2.0));
    ASSERT_EQ(std::system((std::string(VEXBENCH_REPORT_BINARY) + " 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(exists("VEXBENCH.HTML"));

    RequestTrap trap;
    const std::string profile = dir.path() + "/profile";
    // The bypass rule takes away the browser's habit of reaching loopback hosts without the proxy,
    // and its quotes keep the shell from reading the angle brackets as redirections. The tall
    // window brings the whole page into one screenshot. As root the browser will not start with
    // its sandbox on.
    const std::string flags =
        " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --disable-default-apps --hide-scrollbars"
        " --user-data-dir=" + profile + " --proxy-server=http://127.0.0.1:" + std::to_string(trap.port()) +
        " --proxy-bypass-list='<-loopback>' --window-size=1000,2600" +
        (geteuid() == 0 ? " --no-sandbox" : "");
    const std::string page = "file://" + dir.path() + "/VEXBENCH.HTML";
    const std::string shot = browser + flags + " --screenshot=" + dir.path() + "/page.png " + page +
                             " >/dev/null 2>&1";
    ASSERT_EQ(std::system(shot.c_str()), 0);
    const std::string dom_file = dir.path() + "/dom.html";
    ASSERT_EQ(std::system((browser + flags + " --dump-dom " + page + " >" + dom_file + " 2>/dev/null").c_str()), 0);

    const std::string dom = read_file(dom_file);
    size_t charts = 0;
    for (size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) ++charts;
    EXPECT_EQ(charts, 5u);
    EXPECT_NE(dom.find("<table id=\"runs\">"), std::string::npos);

    // The grey search below needs its narrow tolerance of 3: white differs from 0xeeeeee by only
    // 17 in each channel, so the default of 20 would take the blank background for the heading
    // row.
    const Image image = read_png(dir.path() + "/page.png");
    ASSERT_GT(image.width, 0) << "no screenshot";
    // Each run's colour stands in the legend and in all five charts.
    EXPECT_GE(bands_with_colour(image, 0x1f77b4), 6);
    EXPECT_GE(bands_with_colour(image, 0xd62728), 6);
    // The table's heading row is drawn on its grey background.
    EXPECT_GE(bands_with_colour(image, 0xeeeeee, 3), 1);
    EXPECT_EQ(trap.connections(), 0) << "the page made requests:\n" << trap.requests();
}

}  // namespace
