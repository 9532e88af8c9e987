#!/usr/bin/env bash
# A station cut off from the network while it holds a lock. st4 holds the
# data base's header lock and runs the network speed load; st1 and st2 run
# the data base load and meet the lock (" **  Lock Failed  **"). Then st4's
# link goes down: the server must release st4's lock, so that st1 and st2 get
# it again and go on, while st4 counts its failed transfers as errors and
# neither crashes nor hangs. Once the link is back, st4's mount works again.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"

new_share cut "64K  512" 2
loaders=(st1 st2)
start_on_share "${loaders[@]}" st4
check "st1 builds the data base" build_on st1 || dump_station st1
index=$(brick_share)/VEXBENCH.IDX

holder_output=$rig_logs/cutoff-holder.out
hold_seconds=30
on_host st4 "$vexbench_check" locks --hold "$hold_seconds" "$(share_of st4)" >"$holder_output" 2>&1 &
holder=$!
background_pids+=("$holder")
holding() { grep -q "^Holding" "$holder_output"; }
check "st4 holds the header lock" wait_until 10 holding || cat "$holder_output"

for station in "${loaders[@]}"; do press "$station" 3; done
press st4 1
net_running() { wait_count 1 st4 0 30 >/dev/null; }
check "st4 runs the network speed load" net_running || dump_station st4
for station in "${loaders[@]}"; do
    check "$station meets the held lock: \" **  Lock Failed  **\"" \
        wait_text "$station" 12 10 " **  Lock Failed  **" 40 || dump_station "$station"
done
held_sum=$(update_sum "$index")
sleep 2
check "no index update gets through while st4 holds the lock" test "$(update_sum "$index")" = "$held_sum"
declare -A total_at_cut
for station in "${loaders[@]}"; do total_at_cut[$station]=$(count_of 3 "$station"); done

check "st4 shows no errors before the cut" test -z "$(net_errors st4)"
say "cutting st4 off: its link goes down"
ip -n "$(namespace_of st4)" link set eth0 down
cut_at=$(now_ms)
regranted() { [ "$(update_sum "$index")" != "$held_sum" ]; }
if check "the others get the header lock again once st4 is cut off" wait_until 60 regranted; then
    regrant_ms=$(($(now_ms) - cut_at))
    say "index updates go through again $((regrant_ms / 1000)).$((regrant_ms % 1000 / 100)) s after the cut"
    echo "cut-off station's locks released, index updates again after: $((regrant_ms / 1000)).$((regrant_ms % 1000 / 100)) s" \
        >>"$rig_logs/figures.txt"
fi
goes_on() { wait_count 3 "$1" "$2" 30 >/dev/null; }
for station in "${loaders[@]}"; do
    check "$station goes on after the cut (${total_at_cut[$station]:-none} iterations at the cut)" \
        goes_on "$station" "${total_at_cut[$station]:-0}" || dump_station "$station"
done

# st4: its failed transfers counted on its screen, and the load stops on ESC,
# all in bounded time.
st4_errors() { [ -n "$(net_errors st4)" ]; }
check "st4 counts errors: \"  Errors: <r> read  <w> write\"" wait_until 60 st4_errors || dump_station st4
say "st4 row 10: $(row_of st4 10 | sed 's/^ *//')"
check "st4 stops its load and returns to the main menu while cut off" stop_load st4 60 || dump_station st4
# Its work file cannot be deleted without the server: the operator is told.
check "st4 names the work file it could not delete while cut off (${undeleted[st4]:-none})" \
    test -n "${undeleted[st4]:-}"
check "st4 leaves the program with status 0 while cut off" exit_station st4 || dump_station st4
holder_ended() { process_gone "$holder"; }
check "st4's lock holder ends on its own while cut off" wait_until $((hold_seconds + 30)) holder_ended
sed 's/^/    holder: /' "$holder_output"

say "st4's link comes back"
ip -n "$(namespace_of st4)" link set eth0 up
back_at=$(now_ms)
probe_works() { on_host st4 "$vexbench_check" locks "$(share_of st4)" >/dev/null 2>&1; }
if check "st4's mount works again once its link is back" wait_until 60 probe_works; then
    back_ms=$(($(now_ms) - back_at))
    say "st4's mount answers $((back_ms / 1000)).$((back_ms % 1000 / 100)) s after its link came back"
fi

for station in "${loaders[@]}"; do
    check "$station stops the data base load and returns to the main menu" stop_load "$station" 40 ||
        dump_station "$station"
    check "$station leaves the program with status 0" exit_station "$station" || dump_station "$station"
done
db_sound() { "$vexbench_check" db "$index" "$(brick_share)/VEXBENCH.DAT" | sed 's/^/    /'; }
check "the server's data base is sound" db_sound
header_free() {
    on_host st1 timeout 5 "$vexbench_check" locks --hold 0 "$(share_of st1)" >/dev/null 2>&1
}
check "no station holds the header lock any more" header_free
check "no sanitizer report" sanitizer_reports

report_and_exit
