// A result file as large as they grow on a server that several stations
// have appended to for years, with the damage such files pick up: the
// report program reads it line by line, and what it costs in memory does not
// grow with the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "report_fixtures.h"
#include "support/test_support.h"

extern char** environ;

namespace {

// Runs the program on the file and returns its exit status and the most
// memory it held resident, in kilobytes.
struct Usage {
    int status = -1;
    long peak_kbytes = 0;
};

Usage run_measured(const std::vector<std::string>& arguments) {
    // In a sanitizer build, AddressSanitizer holds freed memory back for a
    // while (256 Mbytes of it by default) to catch late uses: a program that
    // frees and allocates line after line would seem to keep all of it.
    // A small quarantine measures the program, not the sanitizer.
    std::vector<std::string> environment;
    std::string sanitizer = "ASAN_OPTIONS=quarantine_size_mb=4";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer = std::string(*entry) + ":quarantine_size_mb=4";
        } else {
            environment.push_back(*entry);
        }
    }
    environment.push_back(sanitizer);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    Usage usage;
    const pid_t child =
        start_program(VEXBENCH_REPORT_BINARY, arguments, "/dev/null", ".err", envp.data());
    if (child > 0) {
        int status = 0;
        rusage used{};
        // The child's own figure, not the test program's: wait4 gives it.
        if (wait4(child, &status, 0, &used) == child && WIFEXITED(status)) {
            usage.status = WEXITSTATUS(status);
            usage.peak_kbytes = used.ru_maxrss;
        }
    }
    return usage;
}

// Appends to the file in large writes; the test builds it in a second or two.
class Writer {
  public:
    explicit Writer(const char* name) : fd_(open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~Writer() { close(fd_); }
    void put(const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        written_ += static_cast<long>(bytes.size());
    }
    long written() const { return written_; }

  private:
    int fd_;
    long written_ = 0;
};

TEST(ReportMemory, AResultFileOfHundredsOfMegabytesIsReadInFlatMemory) {
    ScopedTempDir dir;
    fixtures::Sample s;
    s.load = "years of runs";
    const std::string report = fixtures::csv_report(s);
    // What lies between the reports: a megabyte of zero bytes without a line
    // end, as a server leaves a file whose end it lost (the next report then
    // stands behind it on the same line); a megabyte of text lines; a
    // precise record of a long load run and text lines behind it.
    const std::string zeros(1 << 20, '\0');
    std::string lines;
    while (lines.size() < (1u << 20)) lines += std::string(200, 'n') + "\r\n";
    // Each load run is a record of its own: the same record under an id of
    // its own each time. (Made afresh each time, the test's freed memory
    // would sit in a sanitizer's quarantine, and the program, started as a
    // copy of the test, would seem to hold it.)
    std::string record =
        fixtures::load_record(1, "ws", "2026-12-24T10:00:00Z", std::vector<int>(4096, 812));
    const size_t id_at = record.find("\"id\":\"") + 6;
    auto load_run = [&](int block) -> const std::string& {
        record.replace(id_at, 32, fixtures::printed("%032x", block));
        return record;
    };
    size_t record_count = 0;
    int reports = 0;
    {
        Writer file("BIG.CSV");
        for (int block = 0; block < 300; ++block) {
            file.put(report);
            ++reports;
            if (block % 3 == 0) file.put(zeros);
            if (block % 3 == 1) file.put(lines);
            if (block % 3 == 2) {
                file.put(load_run(block));
                file.put(lines);
                ++record_count;
            }
        }
        // A line longer than any the program keeps whole, and the last
        // report behind it.
        file.put(std::string(20 << 20, 'z'));
        file.put(report);
        ++reports;
        ASSERT_GT(file.written(), 300L << 20);
    }
    const long file_kbytes = file_size("BIG.CSV") / 1024;

    const Usage usage = run_measured({"BIG.CSV", "-o", "BIG.HTML"});
    ASSERT_EQ(usage.status, 0) << read_file(".err").substr(0, 2000);
    const std::string err = read_file(".err");
    EXPECT_NE(err.find(std::to_string(reports) + " runs from BIG.CSV written to BIG.HTML"),
              std::string::npos)
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    const std::string page = read_file("BIG.HTML");
    EXPECT_NE(page.find(std::to_string(record_count) + " load runs"), std::string::npos);
    // Reading the whole file into memory held it twice over, some 650
    // Mbytes here; read line by line the program holds its longest line
    // (16 Mbytes), the runs and the page: some 30 Mbytes, 70 in a sanitizer
    // build.
    EXPECT_LT(usage.peak_kbytes, file_kbytes / 3)
        << "peak " << usage.peak_kbytes << " kbytes for a file of " << file_kbytes << " kbytes";
    RecordProperty("peak_kbytes", std::to_string(usage.peak_kbytes));
    RecordProperty("file_kbytes", std::to_string(file_kbytes));
}

}  // namespace
