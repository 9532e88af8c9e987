#!/usr/bin/env bash
# The file server process killed under load and started again. st1 runs the
# network speed load, st2 the hard disk access load, st3 the data base load
# and st4 the TIMED Test when the brick's glusterfsd is killed: every station
# must report errors in the program's words, and, once the server is back,
# return to the main menu when told and work again.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"

new_share restart "16MB  512" 2
start_on_share "${rig_stations[@]}"
check "st3 builds the data base" build_on st3 || dump_station st3

press st1 1
press st2 2
press st3 3
running() { wait_count "$1" "$2" 0 30 >/dev/null; }
check "st1 runs the network speed load" running 1 st1 || dump_station st1
check "st2 runs the hard disk access load" running 2 st2 || dump_station st2
check "st3 runs the data base load" running 3 st3 || dump_station st3
press st4 T
wait_text st4 11 10 "Type of network load: " 15
type_text st4 "rig: file server killed and started again"
press st4 Enter
check "st4 runs the TIMED Test" wait_text st4 14 10 "Append to file" 30 || dump_station st4

killed_pid=$(brick_pid)
say "killing the file server process (glusterfsd, pid $killed_pid)"
kill -KILL "$killed_pid"
killed_at=$(now_ms)

net_failing() { [ -n "$(net_errors st1)" ]; }
disk_failing() { [ -n "$(disk_errors st2)" ]; }
db_words='^ {10}(Read Error at -?[0-9]+\.|Read error on index update at: -?[0-9]+)'
db_failing() { row_matches st3 12 "$db_words"; }
timed_terminated() {
    local row
    for row in 14 15 16 17 18; do text_stands st4 "$row" 40 "*** Test Terminated ***" && return 0; done
    return 1
}
check "st1 counts errors: \"  Errors: <r> read  <w> write\"" wait_until 30 net_failing || dump_station st1
check "st2 counts errors: \"   <e> read errors\"" wait_until 30 disk_failing || dump_station st2
check "st3 reports the failure at row 12" wait_until 30 db_failing || dump_station st3
check "st4 shows \"*** Test Terminated ***\"" wait_until 60 timed_terminated || dump_station st4
# The work file cannot be deleted while the server is down: the TIMED Test
# names it and awaits a key before its error pause.
timed_error() { text_stands st4 20 10 "Error occurred.  Press any key to return to main menu."; }
error_or_delete_notice() { timed_error || delete_notice_shown st4; }
named=
if wait_until 30 error_or_delete_notice && delete_notice_shown st4; then
    named=$(delete_notice st4)
    say "st4 names the work file it could not delete: $named"
    press st4 Enter
fi
check "st4 shows \"Error occurred.  Press any key to return to main menu.\"" wait_until 30 timed_error ||
    dump_station st4
reported_ms=$(($(now_ms) - killed_at))
for station in st1 st2 st3; do say "$station: $(row_of "$station" 10 | sed 's/^ *//')"; done
say "st3 row 12: $(row_of st3 12 | sed 's/^ *//')"

say "starting the file server process again"
# glusterd takes the brick for running while its pid file names a process
# that is not yet reaped (this machine's first process may be slow to reap).
wait_until 10 process_gone "$killed_pid"
rm -f "$rig_run"/vols/"$rig_volume"/*.pid
gluster_cli volume start "$rig_volume" force >/dev/null
restarted_at=$(now_ms)
brick_back() { [ "$(brick_pid)" != "$killed_pid" ] && brick_running; }
check "the brick's process is up again" wait_until 30 brick_back
stations_answer() {
    local station
    for station in "${rig_stations[@]}"; do
        on_host "$station" "$vexbench_check" locks "$(share_of "$station")" >/dev/null 2>&1 || return 1
    done
}
if check "every station's mount answers again" wait_until 60 stations_answer; then
    back_ms=$(($(now_ms) - restarted_at))
    say "the mounts answer $((back_ms / 1000)).$((back_ms % 1000 / 100)) s after the restart"
fi

for station in st1 st2 st3; do
    check "$station stops its load and returns to the main menu" stop_load "$station" 40 || dump_station "$station"
done
press st4 Enter
check "st4 returns to the main menu" wait_main_menu st4 15 || dump_station st4
check "the failed TIMED Test saved no report" test ! -e "$(brick_share)/VEXBENCH.TXT" -a ! -e "$(brick_share)/VEXBENCH.CSV"
left=$(cd "$(brick_share)" && ls -d TMP* 2>/dev/null | tr '\n' ' ')
[ -n "$left" ] && say "work files left on the server (their deletes failed with the server down): $left"
# The operator must learn of every file the stations left in the shared directory.
named=$(printf '%s\n' $named "${undeleted[@]}" | sort -u | grep . | tr '\n' ' ')
check "every work file left on the server was named on its station's screen (left: ${left:-none}; named: ${named:-none})" \
    test "$left" = "$named"

# With the server back, the stations work again.
press st1 1
check "st1 runs the network speed load again" running 1 st1 || dump_station st1
sleep 1
check "st1 counts no errors now" test -z "$(net_errors st1)" || dump_station st1
check "st1 stops its load again" stop_load st1 30 || dump_station st1

for station in "${rig_stations[@]}"; do
    check "$station leaves the program with status 0" exit_station "$station" || dump_station "$station"
done
db_sound() {
    "$vexbench_check" db "$(brick_share)/VEXBENCH.IDX" "$(brick_share)/VEXBENCH.DAT" | sed 's/^/    /'
}
check "the server's data base is sound" db_sound
check "no sanitizer report" sanitizer_reports
echo "file server killed: every station showed its errors within $((reported_ms / 1000)).$((reported_ms % 1000 / 100)) s" \
    >>"$rig_logs/figures.txt"

report_and_exit
