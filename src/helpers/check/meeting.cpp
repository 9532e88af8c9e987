#include "helpers/check/meeting.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/own_files.h"
#include "platform/regular_files.h"
#include "platform/replacement.h"
#include "platform/signal_cleanup.h"
#include "platform/station_identity.h"

namespace {

constexpr char name_start[] = ".vexbench-meet_";
constexpr auto poll_pause = std::chrono::milliseconds(100);
// Contents of a talk file: a few lines per station.
constexpr size_t talk_limit = 1 << 20;
constexpr char end_line[] = "end\n";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool older_than(const struct timespec& a, const struct timespec& b, long seconds) {
    return a.tv_sec + seconds < b.tv_sec ||
           (a.tv_sec + seconds == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::chrono::steady_clock::time_point deadline_after(int seconds) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

bool passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

std::string Station::id() const {
    return host + "_" + std::to_string(pid) + "_" + machine + "_" + key;
}

std::string Station::shown() const {
    return host + " pid " + std::to_string(pid);
}

bool parse_station(const std::string& id, Station& station) {
    const std::vector<std::string> parts = split(id, '_');
    if (parts.size() != 4 || parts[0].empty() || !all_digits(parts[1]) || parts[2].empty() ||
        parts[3].empty())
        return false;
    station.host = parts[0];
    station.pid = std::stol(parts[1]);
    station.machine = parts[2];
    station.key = parts[3];
    return true;
}

Meeting::Meeting(std::string directory, std::string kind, int stations, int timeout_seconds,
                 std::FILE* err)
    : directory_(std::move(directory)),
      kind_(std::move(kind)),
      stations_(stations),
      timeout_seconds_(timeout_seconds),
      err_(err) {
    me_.host = station_host();
    me_.pid = static_cast<long>(getpid());
    me_.machine = station_machine();
    me_.key = random_part(4);
}

Meeting::~Meeting() {
    remove_all();
}

std::string Meeting::base_of(const Station& station) const {
    return std::string(name_start) + kind_ + "_" + std::to_string(stations_) + "_" + station.id() +
           "_";
}

std::string Meeting::base() const {
    return base_of(me_);
}

std::string Meeting::path_for(size_t member, const std::string& tag,
                              const std::string& random) const {
    return path_of(base_of(members_[member]) + tag + "_" + random);
}

// Clients that keep directory listings for a while (sshfs keeps one for
// about 20 s) would show another station's new file only that much later.
// They drop the listing of a directory in which this client itself makes or
// renames a file. So before each listing a file of this station's is renamed
// between two names: made once and removed at the end, it is never removed
// right after a close (see meeting.h), as a file made anew each time would be.
void Meeting::refresh_listing() {
    if (refresh_path_.empty()) {
        OwnFile file;
        if (!create_own_file(directory_, base() + "refresh_", "", file)) return;
        close_own_file(file);
        // The other name has the same random part; it is noted for a signal
        // before the file can ever be under it.
        const std::string random = file.path.substr(file.path.rfind('_') + 1);
        refresh_other_ = path_of(base() + "refreshed_" + random);
        refresh_other_slot_ = remove_on_signal(refresh_other_.c_str());
        refresh_path_ = file.path;
        own_.push_back(file);
        return;  // its making dropped the listing
    }
    const auto own = std::find_if(own_.begin(), own_.end(),
                                  [&](const OwnFile& file) { return file.path == refresh_path_; });
    if (own == own_.end() || rename(refresh_path_.c_str(), refresh_other_.c_str()) != 0) return;
    own->path = refresh_other_;
    std::swap(own->signal_slot, refresh_other_slot_);
    std::swap(refresh_path_, refresh_other_);
}

// A listing that fails (the server does not answer for a moment) is no
// news: the callers wait on rather than take every station for gone.
bool Meeting::scan(bool every_kind, std::vector<Listed>& list) {
    list.clear();
    refresh_listing();
    DIR* dir = opendir(directory_.c_str());
    if (dir == nullptr) return false;
    const std::string ours = kind_ + "_" + std::to_string(stations_);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof name_start - 1, name_start) != 0) continue;
        // .vexbench-meet, kind, N, host, pid, machine, key, tag, random
        const std::vector<std::string> parts = split(name, '_');
        if (parts.size() != 9) continue;
        if (!every_kind && parts[1] + "_" + parts[2] != ours) continue;
        Listed listed;
        listed.name = name;
        listed.station = parts[3] + "_" + parts[4] + "_" + parts[5] + "_" + parts[6];
        listed.tag = parts[7];
        Station station;
        if (parse_station(listed.station, station)) list.push_back(listed);
    }
    const bool whole = errno == 0;
    closedir(dir);
    return whole;
}

bool Meeting::present(const std::vector<Listed>& list, const std::string& station,
                      const std::string& tag, std::string* name) const {
    for (const Listed& listed : list)
        if (listed.station == station && listed.tag == tag) {
            if (name != nullptr) *name = listed.name;
            return true;
        }
    return false;
}

// A station of this machine whose process is gone left its files when it was
// killed: they are removed. Only regular files are touched, so nothing that
// someone planted under such a name is followed or taken away.
void Meeting::remove_stale(const std::vector<Listed>& every) {
    for (const Listed& listed : every) {
        Station station;
        if (!parse_station(listed.station, station) || station.machine != me_.machine) continue;
        if (listed.station == me_.id() || !station_process_gone(station.pid)) continue;
        struct stat info;
        const std::string path = path_of(listed.name);
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            remove_left_file(path, {info.st_dev, info.st_ino});
    }
}

void Meeting::close_file(const std::string& path) {
    for (OwnFile& file : own_)
        if (file.path == path) close_own_file(file);
}

void Meeting::remove(const std::string& path) {
    const auto own = std::find_if(own_.begin(), own_.end(),
                                  [&](const OwnFile& file) { return file.path == path; });
    if (own == own_.end()) return;
    // Closed before it is removed: smbnetfs removes no file open on the
    // station, and a FUSE client keeps one removed while open under a
    // hidden name.
    close_own_file(*own);
    remove_own_file(*own);
    own_.erase(own);
}

void Meeting::remove_all() {
    // The greeting goes last: while it is there, the others know that this
    // station's other files may still come or go.
    while (own_.size() > 1) remove(std::string(own_.back().path));
    if (!own_.empty()) remove(std::string(own_.front().path));
    forget_on_signal(refresh_other_slot_);
    refresh_other_slot_ = -1;
    refresh_path_.clear();
    refresh_other_.clear();
}

bool Meeting::create_own(const std::string& tag, OwnFile& file) {
    // A greeting is removed after every other file, on a signal too.
    const OnSignal on_signal = tag == "hello" ? OnSignal::removed_last : OnSignal::removed;
    if (!create_own_file(directory_, base() + tag + "_", "", file, on_signal)) {
        const int error = errno;
        std::fprintf(err_, "vexbench-check: cannot make a file in %s: %s\n", directory_.c_str(),
                     std::strerror(error));
        errno = error;
        return false;
    }
    own_.push_back(file);
    return true;
}

int Meeting::create(const std::string& tag, std::string& path) {
    OwnFile file;
    if (!create_own(tag, file)) return -1;
    path = file.path;
    return file.descriptor;
}

bool Meeting::place(const std::string& tag, const std::string& bytes, std::string& path,
                    FileIdentity& placed_file, const std::string& random) {
    // Written as a part file of this station's (so that a run after a kill
    // takes it for stale), then renamed under a name of its own, which is
    // noted for a signal before the rename can make it.
    OwnFile placed;
    placed.path = path_of(base() + tag + "_" + (random.empty() ? random_part() : random));
    placed.signal_slot = remove_on_signal(placed.path.c_str());
    Replacement part;
    if (!part.begin(placed.path, directory_, base() + "part_")) {
        std::fprintf(err_, "vexbench-check: cannot make a file in %s: %s\n", directory_.c_str(),
                     std::strerror(errno));
        forget_on_signal(placed.signal_slot);
        return false;
    }
    if (!part.write(bytes.data(), bytes.size())) {
        std::fprintf(err_, "vexbench-check: cannot write %s: %s\n", placed.path.c_str(),
                     std::strerror(errno));
        forget_on_signal(placed.signal_slot);
        return false;
    }
    if (!part.put_in_place(&placed_file)) {
        std::fprintf(err_, "vexbench-check: cannot %s %s: %s\n", part.failed_step(),
                     placed.path.c_str(), std::strerror(errno));
        forget_on_signal(placed.signal_slot);
        return false;
    }
    path = placed.path;
    note_own_file_closed(placed);
    own_.push_back(placed);
    return true;
}

bool Meeting::put(const std::string& tag, const std::string& contents) {
    std::string path;
    FileIdentity placed;
    return place(tag, contents + end_line, path, placed);
}

int Meeting::meet() {
    OwnFile hello;
    if (!create_own("hello", hello)) return 2;
    struct stat info = {};
    fstat(hello.descriptor, &info);
    close_file(hello.path);
    // The server's clock stamps this greeting and the others alike, so their
    // ages compare whatever the stations' own clocks say.
    hello_time_ = info.st_mtim;

    const auto deadline = deadline_after(timeout_seconds_);
    std::vector<std::string> roster;  // the stations this one has listed for the others
    std::string roster_path;
    int revision = 0;
    std::vector<std::string> view;
    for (;;) {
        std::vector<Listed> list;
        if (scan(true, list)) remove_stale(list);
        if (!scan(false, list)) {
            if (passed(deadline)) break;
            std::this_thread::sleep_for(poll_pause);
            continue;
        }
        view.clear();
        for (const Listed& listed : list) {
            if (listed.tag != "hello") continue;
            if (listed.station == me_.id()) {
                view.push_back(listed.station);
                continue;
            }
            struct stat other;
            if (lstat(path_of(listed.name).c_str(), &other) != 0 || !S_ISREG(other.st_mode))
                continue;  // planted, or gone meanwhile
            // A greeting older than this station's timeout comes from a
            // station that has given up, or was killed elsewhere.
            if (older_than(other.st_mtim, hello_time_, timeout_seconds_)) continue;
            view.push_back(listed.station);
        }
        std::sort(view.begin(), view.end());
        view.erase(std::unique(view.begin(), view.end()), view.end());
        const bool complete = static_cast<int>(view.size()) == stations_ &&
                              std::find(view.begin(), view.end(), me_.id()) != view.end();
        if (complete && view != roster) {
            // A new list under a new name: a list once seen never changes.
            if (!roster_path.empty()) remove(roster_path);
            std::string text;
            for (const std::string& id : view) text += id + "\n";
            FileIdentity placed;
            if (!place("roster" + std::to_string(++revision), text + end_line, roster_path, placed))
                return 2;
            roster = view;
        } else if (!complete && !roster.empty()) {
            // This station no longer sees that set: nobody may go on with it.
            remove(roster_path);
            roster_path.clear();
            roster.clear();
        }
        if (complete) {
            std::string expected;
            for (const std::string& id : view) expected += id + "\n";
            expected += end_line;
            bool agreed = true;
            for (const std::string& id : view) {
                if (id == me_.id()) continue;
                // The other's latest list.
                int latest = 0;
                std::string latest_name;
                for (const Listed& listed : list) {
                    if (listed.station != id || listed.tag.compare(0, 6, "roster") != 0) continue;
                    const std::string number = listed.tag.substr(6);
                    if (all_digits(number) && std::stoi(number) > latest) {
                        latest = std::stoi(number);
                        latest_name = listed.name;
                    }
                }
                std::string text;
                if (latest == 0 ||
                    !read_regular_file(path_of(latest_name).c_str(), text, talk_limit) ||
                    text != expected) {
                    agreed = false;
                    break;
                }
            }
            if (agreed) {
                for (const std::string& id : view) {
                    Station station;
                    parse_station(id, station);
                    if (id == me_.id()) self_ = members_.size();
                    members_.push_back(station);
                }
                return 0;
            }
        }
        if (passed(deadline)) break;
        std::this_thread::sleep_for(poll_pause);
    }
    std::string seen;
    for (const std::string& id : view) {
        Station station;
        parse_station(id, station);
        if (!seen.empty()) seen += ", ";
        seen += station.shown();
    }
    std::fprintf(err_,
                 "vexbench-check: the %d stations did not meet in %s within %d seconds; "
                 "seen: %s\n",
                 stations_, directory_.c_str(), timeout_seconds_, seen.c_str());
    remove_all();
    return 2;
}

bool Meeting::wait_until_listed(size_t member, const std::string& tag, std::string& name,
                                const char* what) {
    const Station& station = members_[member];
    const std::string id = station.id();
    const auto deadline = deadline_after(timeout_seconds_);
    for (;;) {
        std::vector<Listed> list;
        const bool listed = scan(false, list);
        if (listed && present(list, id, tag, &name)) return true;
        if (listed && !present(list, id, "hello", nullptr)) {
            std::fprintf(err_, "vexbench-check: %s left before %s\n", station.shown().c_str(),
                         what);
            return false;
        }
        if (passed(deadline)) {
            std::fprintf(err_, "vexbench-check: %s did not get to %s within %d seconds\n",
                         station.shown().c_str(), what, timeout_seconds_);
            return false;
        }
        std::this_thread::sleep_for(poll_pause);
    }
}

bool Meeting::wait_for_path(size_t member, const std::string& tag, std::string& path) {
    std::string name;
    if (!wait_until_listed(member, tag, name, ("its " + tag + " file").c_str())) return false;
    path = path_of(name);
    return true;
}

bool Meeting::wait_for(size_t member, const std::string& tag, std::string& contents) {
    std::string name;
    const std::string what = "the step \"" + tag + "\"";
    if (!wait_until_listed(member, tag, name, what.c_str())) return false;
    // Renamed into place whole, so what is read is all there is; a file that
    // is no talk file (planted at the name, or cut short) is refused.
    const size_t end = sizeof end_line - 1;
    if (!read_regular_file(path_of(name).c_str(), contents, talk_limit) || contents.size() < end ||
        contents.compare(contents.size() - end, end, end_line) != 0) {
        std::fprintf(err_, "vexbench-check: the file %s of %s cannot be read whole\n",
                     path_of(name).c_str(), members_[member].shown().c_str());
        return false;
    }
    contents.resize(contents.size() - end);
    return true;
}

bool Meeting::wait_for_others(const std::string& tag, std::vector<std::string>& contents) {
    contents.assign(members_.size(), std::string());
    for (size_t i = 0; i < members_.size(); ++i)
        if (i != self_ && !wait_for(i, tag, contents[i])) return false;
    return true;
}

void Meeting::finish() {
    if (put("done", "")) {
        const auto deadline = deadline_after(timeout_seconds_);
        for (;;) {
            std::vector<Listed> list;
            bool all = scan(false, list);
            for (size_t i = 0; i < members_.size() && all; ++i) {
                if (i == self_) continue;
                const std::string id = members_[i].id();
                all = present(list, id, "done", nullptr) || !present(list, id, "hello", nullptr);
            }
            if (all || passed(deadline)) break;
            std::this_thread::sleep_for(poll_pause);
        }
    }
    remove_all();
}
