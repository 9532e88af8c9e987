#!/usr/bin/env bash
# Figures: the hard disk access load's records per second on one station,
# through every client of the rig in turn, read off the count at row 10 over
# a fixed time. A client with caches answers the load's reads itself, one
# without sends each to the server: the figures show which is which. They
# are measurements to read, not checks; only that the load ran is checked.
#
#   test-disk-figures.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"
begin_test 240 "$0" "$@"

declare -A rate
load_running() { wait_count 2 "$1" 0 30 >/dev/null; }
for client in "${rig_clients[@]}"; do
    use_client "$client"
    new_share "disk-$client" "64K  512" 2
    name=disk-$client
    start_station "$name" st1 "$(share_of st1)"
    check "$client: st1 shows the main menu" wait_main_menu "$name" 15 || {
        dump_station "$name"
        continue
    }
    press "$name" 2
    if check "$client: the hard disk access load runs on st1" load_running "$name"; then
        rate[$client]=$(steps_per_second 2 "$name")
        say "$client: ${rate[$client]} records per second"
        errors=$(disk_errors "$name")
        check "$client: st1 shows no read errors${errors:+ ($errors)}" test -z "$errors"
    else
        dump_station "$name"
    fi
    check "$client: the load stops on st1" stop_load "$name" 40 || dump_station "$name"
    check "$client: st1 leaves the program with status 0" exit_station "$name" || dump_station "$name"
    check "$client: nothing of the load is left on the server" nothing_left_in "$(brick_share)"
done

{
    echo
    echo "Hard disk access load (100K file), records per second over ${window_seconds} s, st1 alone, $rig_server:"
    for client in "${rig_clients[@]}"; do
        printf '    %-62s %10s\n' "$(client_text "$client")" "${rate[$client]:--}"
    done
} | tee -a "$rig_logs/figures.txt"
check "no sanitizer report" sanitizer_reports

report_and_exit
