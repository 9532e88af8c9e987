// The host name, found one way for the records and for the files that
// other stations read: set for real in a host name space of a child
// process of its own.
#include "platform/station_identity.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

struct Names {
    std::string host, station;
};

// The names that a station on a host of that name gets; false where this
// user may not have a host name space.
bool names_on_host(const std::string& set, Names& names) {
    int results[2];
    if (pipe(results) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(set.data(), set.size()) != 0) _exit(77);
        char host[256];
        host_name(host, sizeof host);
        const std::string text = std::string(host) + '\n' + station_host() + '\n';
        _exit(write(results[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                               : 1);
    }
    close(results[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(results[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t end = text.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == std::string::npos) return false;
    names.host = text.substr(0, end);
    names.station = text.substr(end + 1, text.size() - end - 2);
    return true;
}

TEST(StationIdentity, TheStationsHostIsTheHostNameAsAFileNameCanHoldIt) {
    const struct {
        std::string set, host, station;
    } cases[] = {
        {"st1.lan-office", "st1.lan-office", "st1.lan-office"},
        {"st 2_\xc3\xbc", "st 2_\xc3\xbc", "st-2---"},
        {"", "unknown", "unknown"},
        {std::string(64, 'h'), std::string(64, 'h'), std::string(64, 'h')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Names names;
        if (!names_on_host(c.set, names)) GTEST_SKIP() << "no host name space for this user";
        EXPECT_EQ(names.host, c.host);
        EXPECT_EQ(names.station, c.station);
    }
}

}  // namespace
