// Stations that find each other through files in a shared directory, for
// the checks that need several stations at once.
//
// The meeting uses file names and never locks, which are what a check may
// find broken. Clients cache directory entries and attributes for seconds,
// so a station sees another's files late, and may have seen a file before
// its contents arrived. Hence: every step of the talk is a new file with a
// name of its own (nothing is rewritten), a file with contents is written
// beside and renamed into place (it is whole the moment its name can be
// seen), and every wait lists the directory again and again with a short
// sleep until what it waits for is there or the time is up. Before each
// listing the station renames a file of its own in the directory, which makes
// a client that keeps listings (sshfs) drop the one it has.
//
// Every file of the meeting is removed only at the end, long after its last
// close: a FUSE client that hears of a close only after close() returned
// would otherwise take a file removed at once for one still open, and keep
// it under a hidden name (sshfs), or refuse the removal (smbnetfs).
//
// Names: .vexbench-meet_KIND_N_HOST_PID_MACHINE_KEY_TAG_RANDOM, where HOST,
// PID, MACHINE and KEY name the station (MACHINE tells where PID can be
// asked about: the kernel's boot and the pid namespace) and RANDOM makes
// each file's name unguessable. A station killed outright leaves its files;
// the next run on its machine sees that the process is gone and removes
// them, stations elsewhere pass over a greeting older than their timeout.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "platform/signal_cleanup.h"

struct Station {
    std::string host;  // the host name as it can stand in a file name
    long pid = 0;
    std::string machine;  // boot and pid namespace
    std::string key;      // random, so that a reused process number is a new station

    std::string id() const;
    std::string shown() const;  // "host pid 1234"
};

class Meeting {
  public:
    // `kind` names the check ("locks", "coherence"): runs of other checks or
    // other numbers of stations in the same directory pass each other by.
    Meeting(std::string directory, std::string kind, int stations, int timeout_seconds,
            std::FILE* err);
    ~Meeting();  // removes whatever files of this station's are left
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    // Greets the others and waits until exactly `stations` stations (this
    // one included) greet and every one of them lists the same stations.
    // 0 met; 2 the directory is unusable or they did not meet in time (said
    // on err).
    int meet();
    // The stations that met, in the order all of them agree on; this one
    // among them at self().
    const std::vector<Station>& members() const { return members_; }
    size_t self() const { return self_; }
    const std::string& directory() const { return directory_; }
    int timeout_seconds() const { return timeout_seconds_; }

    // A file of this station's under `tag` with `contents` and an end line,
    // whole as soon as the others can see its name. False (said on err) when
    // it cannot be made.
    bool put(const std::string& tag, const std::string& contents);
    // Bytes as they are, placed whole under `tag`; the path and which file
    // it holds, so that a later open can tell it is the same file. The
    // name's random part is `random` when one is given (a name announced to
    // the others beforehand), else a new one.
    bool place(const std::string& tag, const std::string& bytes, std::string& path,
               FileIdentity& placed, const std::string& random = "");
    // A new empty file of this station's under `tag`, open for reading and
    // writing: the descriptor (and path), or -1 (said on err). The meeting
    // keeps the descriptor until close_file or the end.
    int create(const std::string& tag, std::string& path);
    // Closes the descriptor of a file that create made.
    void close_file(const std::string& path);
    // Removes one file of this station's at once (a path that is none is
    // left alone).
    void remove(const std::string& path);

    // The path that a member's file under `tag` with the random part
    // `random` has (or will have).
    std::string path_for(size_t member, const std::string& tag, const std::string& random) const;

    // Waits until a member has put `tag`: its contents without the end line.
    // False (said on err) when the member left or the time ran out.
    bool wait_for(size_t member, const std::string& tag, std::string& contents);
    // Waits until a member's file under `tag` is listed: its path.
    bool wait_for_path(size_t member, const std::string& tag, std::string& path);
    // wait_for on every member but this one; the contents by member.
    bool wait_for_others(const std::string& tag, std::vector<std::string>& contents);

    // Says that this station is done and waits until every other one has said
    // so or left, so that nobody still waits for a file of this station's,
    // then removes them all. Up to the timeout; the files go in any case.
    void finish();

  private:
    struct Listed {
        std::string name;
        std::string station;  // the station's id
        std::string tag;
    };
    bool scan(bool every_kind, std::vector<Listed>& list);
    void refresh_listing();
    bool present(const std::vector<Listed>& list, const std::string& station,
                 const std::string& tag, std::string* name) const;
    bool wait_until_listed(size_t member, const std::string& tag, std::string& name,
                           const char* what);
    void remove_stale(const std::vector<Listed>& every);
    std::string base() const;  // the name up to the tag, for this station
    std::string base_of(const Station& station) const;
    std::string path_of(const std::string& name) const { return directory_ + "/" + name; }
    bool create_own(const std::string& tag, OwnFile& file);
    void remove_all();

    std::string directory_, kind_;
    int stations_, timeout_seconds_;
    std::FILE* err_;
    Station me_;
    struct timespec hello_time_ = {};
    // A signal that ends the station removes its files, the greeting last,
    // as finish() and the destructor do.
    RemovalOnSignals removal_on_signals_;
    std::vector<OwnFile> own_;  // the greeting first
    // The file renamed before each listing, between its two names: own_'s
    // entry holds the one it has now, this slot the other one for a signal.
    std::string refresh_path_, refresh_other_;
    int refresh_other_slot_ = -1;
    std::vector<Station> members_;
    size_t self_ = 0;
};

// Parses a station's id back ("host_pid_machine_key"); false when it is none.
bool parse_station(const std::string& id, Station& station);
