#!/usr/bin/env bash
# The stations' warning that byte-range locks do not exclude each other
# across stations: while B or the data base load runs, every station on a
# client that keeps locks to itself (smbnetfs, sshfs) must show a row
# beginning "Warning: byte-range locks"; on GlusterFS, which forwards them,
# none may. Every beacon goes when its action ends: nothing of them is left
# on the server after B, after each pass of load 3 and at the end, and no
# station says that it could not delete one.
#
#   test-lock-warning.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"

begin_test 300 "$0" "$@"
stations=("${rig_stations[@]:0:2}")
client_forwards_locks() { [ "$1" = glusterfs ]; }

# watch_warning NAME SECONDS DONE...: samples NAME's screen until the
# command DONE... succeeds or the time is up; true when the warning stood on
# any sample.
watch_warning() {
    local name=$1 seconds=$2 seen=1
    shift 2
    local deadline=$(($(now_ms) + seconds * 1000))
    while (($(now_ms) < deadline)); do
        lock_warning_shown "$name" && seen=0
        "$@" && break
        sleep 0.1
    done
    lock_warning_shown "$name" && seen=0
    return $seen
}
build_paused() { text_stands "$1" 17 10 "Press any key for main menu."; }
beacon_kept() { screen_of "$1" | grep -q 'Cannot delete lock beacon'; }
no_beacon_kept() { ! beacon_kept "$1"; }
# Removals may wait a moment for the client: up to 10 s.
nothing_left_soon() { wait_until 10 nothing_left_in "$1" >/dev/null || nothing_left_in "$1"; }
never() { return 1; }
load_running() { wait_count 3 "$1" 0 30 >/dev/null; }

for client in "${rig_clients[@]}"; do
    use_client "$client"
    new_share "warning-$client" "64K  512" 2
    names=()
    for station in "${stations[@]}"; do
        names+=("warn-$client-$station")
        start_station "warn-$client-$station" "$station" "$(share_of "$station")"
        check "$client: $station shows the main menu" wait_main_menu "warn-$client-$station" 15 ||
            dump_station "warn-$client-$station"
    done
    builder=${names[0]}
    press "$builder" B
    watch_warning "$builder" 60 build_paused "$builder"
    seen=$?
    if client_forwards_locks "$client"; then
        check "$client: ${stations[0]} shows no lock warning while B runs" test "$seen" != 0 || dump_station "$builder"
    else
        check "$client: ${stations[0]} shows \"Warning: byte-range locks ...\" while B runs" test "$seen" = 0 ||
            dump_station "$builder"
    fi
    check "$client: B ends with its pause" wait_until 60 build_paused "$builder" || dump_station "$builder"
    check "$client: B says nothing of a beacon it could not delete" no_beacon_kept "$builder" ||
        dump_station "$builder"
    check "$client: B leaves no beacon on the server" nothing_left_soon "$(brick_share)"
    press "$builder" Enter
    check "$client: ${stations[0]} returns to the main menu" wait_main_menu "$builder" 15

    for name in "${names[@]}"; do press "$name" 3; done
    for name in "${names[@]}"; do
        check "$client: load 3 runs on ${name##*-}" load_running "$name" || dump_station "$name"
    done
    for name in "${names[@]}"; do
        if client_forwards_locks "$client"; then
            watch_warning "$name" 5 never
            seen=$?
            check "$client: ${name##*-} shows no lock warning while load 3 runs" test "$seen" != 0 || dump_station "$name"
        else
            watch_warning "$name" 20 lock_warning_shown "$name"
            seen=$?
            check "$client: ${name##*-} shows \"Warning: byte-range locks ...\" while load 3 runs" test "$seen" = 0 ||
                dump_station "$name"
        fi
    done
    for name in "${names[@]}"; do
        check "$client: ${name##*-} stops load 3" stop_load "$name" 30 || dump_station "$name"
        check "$client: ${name##*-} says nothing of a beacon it could not delete" no_beacon_kept "$name" ||
            dump_station "$name"
        check "$client: ${name##*-} leaves the program with status 0" exit_station "$name" || dump_station "$name"
    done
    check "$client: load 3 leaves no beacon on the server" nothing_left_soon "$(brick_share)"
done
check "no sanitizer report" sanitizer_reports

report_and_exit
