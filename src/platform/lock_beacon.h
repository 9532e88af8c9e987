// Beacons: how stations at work on one data base find out, while they work,
// whether their byte-range locks keep each other out.
//
// Some network file system clients answer a lock request in the local kernel
// and never ask the server: two programs on one station exclude each other,
// while a second station is granted the very range the first one holds. No
// station can see that from its own locks. So while it works, each station
// keeps a beacon in the directory of the index file: a small file of its own
// on which it holds a write lock, with a heartbeat in it that says who keeps
// it and how often it has been renewed. Now and then it asks, with one
// non-blocking request, for the lock of every other station's live beacon.
// Where locks exclude, every such request is refused.
//
// A granted request alone proves nothing: the owner may have been killed a
// moment before (its lock goes with its process, its file stays), or have
// just lowered its beacon. So a grant counts only when the owner renews its
// heartbeat after it: the owner held its lock from before its first
// heartbeat, renews a beacon no more once it begins to lower it, and a
// process that has ended renews nothing.
//
// A beacon file is named ".vexbench-beacon_" and 16 random hex digits, made
// as a new file (O_EXCL | O_NOFOLLOW), and holds, rewritten in place at the
// same length at every renewal:
//
//   vexbench lock beacon
//   host NAME                  (station_host)
//   pid NUMBER
//   machine TEXT               (station_machine)
//   beat NUMBER                (20 digits: 1 at the first heartbeat, then up by one)
//   time SECONDS               (20 digits: the station's calendar time)
//   end
//
// The owner holds bytes 0-3. A beacon is stale when its file was last
// written more than the stale time before this station's own last renewal
// (both stamped by the server, whatever the stations' clocks say), or when it
// comes from this station's machine and its process no longer exists; stale
// beacons are never tried, and those whose process is gone are removed, as
// are those of this very process that it no longer keeps (one it could not
// remove when it lowered it).
// Another station's file is opened read-only, without following a link, and
// only when it is a regular file; nothing of it is ever written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/own_files.h"

// What one look at the others' beacons found.
enum class BeaconLook {
    excluded,      // every live beacon tried was refused (or there was none)
    unconfirmed,   // a beacon was granted; its owner has not renewed it since
    not_excluded,  // a beacon was granted while its owner went on: locks do not exclude
};

class LockBeacon {
  public:
    // The beacon of this station for files in `directory`.
    explicit LockBeacon(const char* directory);
    ~LockBeacon();  // lowered
    LockBeacon(const LockBeacon&) = delete;
    LockBeacon& operator=(const LockBeacon&) = delete;

    // A file of the directory that is never taken for a beacon whatever its
    // name (the data base files).
    void leave_alone(const char* path);

    // Makes the beacon file, takes its lock and writes the first heartbeat.
    // False when any of it fails (nothing is left then): the station has no
    // beacon for the others to try, and still looks at theirs.
    bool raise();
    bool raised() const { return own_.descriptor >= 0; }
    // The next heartbeat.
    void renew();
    // Removes the file, then lets its lock go; on a client that refuses to
    // remove a file still open (smbnetfs) the lock goes first. False when the
    // file stayed all the same (name() names it).
    bool lower();

    // One look at every other beacon of the directory (see above).
    BeaconLook look(int64_t stale_ns);

    const char* path() const { return path_; }
    // The file's name within the directory: the last beacon raised.
    const char* name() const { return name_; }

  private:
    struct Pending {
        char name[40];
        dev_t device;
        ino_t inode;
        uint64_t beat;
        bool seen;
    };
    struct Untouchable {
        dev_t device;
        ino_t inode;
    };
    bool write_heartbeat();
    bool left_alone(dev_t device, ino_t inode) const;
    Pending* pending_for(const char* name, dev_t device, ino_t inode);

    static constexpr int pending_room = 32;
    static constexpr int untouchable_room = 4;
    char directory_[4096];
    char path_[4096] = "";
    const char* name_ = "";  // within path_
    OwnFile own_;            // open while raised
    uint64_t beat_ = 0;
    int64_t own_stamp_ns_ = 0;  // the server's time of the last heartbeat
    std::string host_, machine_;
    long pid_;
    Pending pending_[pending_room] = {};
    int pending_count_ = 0;
    Untouchable untouchable_[untouchable_room] = {};
    int untouchable_count_ = 0;
};
