#!/usr/bin/env bash
# The data base load on four stations at once on the rig's shared files: st1
# builds the data base, all four load it for a while, then each is stopped.
# The server's copy must still be the data base that was built, except for
# what the load may change: the nodes' update counts and bytes 20 and 21 of
# the records, with no lock left held.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"
load_seconds=${VEXRIG_DB_SECONDS:-20}

new_share db "64K  512" 3
start_on_share "${rig_stations[@]}"

press st1 B
check "st1 builds the data base with 3 levels" wait_text st1 17 10 "Press any key for main menu." 60 ||
    dump_station st1
row_of st1 14
row_of st1 15
press st1 Enter
check "st1 returns to the main menu" wait_main_menu st1 15

built=$rig_dir/db-built
mkdir -p "$built"
cp "$(brick_share)/VEXBENCH.IDX" "$(brick_share)/VEXBENCH.DAT" "$built/"
db_check() {
    local output status
    output=$("$vexbench_check" db "$1/VEXBENCH.IDX" "$1/VEXBENCH.DAT" 2>&1)
    status=$?
    echo "$output" | sed 's/^/    /'
    ((status == 0))
}
check "the data base as built on the server is sound" db_check "$built"

# The build is the same on every station: a local one must match it.
local_dir=$rig_dir/local-db
rm -rf "$local_dir" && mkdir -p "$local_dir" && write_setup "$local_dir" "64K  512" 3
start_station local - "$local_dir"
wait_main_menu local 15 && build_on local
same_build() { cmp "$built/VEXBENCH.IDX" "$1/VEXBENCH.IDX" && cmp "$built/VEXBENCH.DAT" "$1/VEXBENCH.DAT"; }
check "the build on the rig is byte for byte the build on the local disk" same_build "$local_dir"
exit_station local

for station in "${rig_stations[@]}"; do press "$station" 3; done
declare -A first_total
for station in "${rig_stations[@]}"; do
    first_total[$station]=$(wait_count 3 "$station" 0 30)
    check "$station runs the data base load (${first_total[$station]:-no count})" test -n "${first_total[$station]}" ||
        dump_station "$station"
done
say "loading for $load_seconds s"
load_started=$(now_ms)
sleep "$load_seconds"
declare -A last_total
for station in "${rig_stations[@]}"; do
    last_total[$station]=$(count_of 3 "$station")
    say "$station: $(row_of "$station" 10 | sed 's/^ *//')"
    message=$(row_of "$station" 12)
    [ -n "${message// /}" ] && say "$station row 12: $message"
done
load_ms=$(($(now_ms) - load_started))
for station in "${rig_stations[@]}"; do press "$station" Escape; done
for station in "${rig_stations[@]}"; do
    check "$station stops the data base load and returns to the main menu" stop_load "$station" 30 ||
        dump_station "$station"
done

now=$(brick_share)
check "the server's data base is sound after the load" db_check "$now"
check "the index file keeps its length, its nodes differ only in update_count" \
    changes_confined "$built/VEXBENCH.IDX" "$now/VEXBENCH.IDX" 256 252 255 256
check "the data file keeps its length, its records differ only in bytes 20 and 21" \
    changes_confined "$built/VEXBENCH.DAT" "$now/VEXBENCH.DAT" 148 20 21 0
updates=$(update_sum "$now/VEXBENCH.IDX")
check "the stations' index updates reached the server ($updates node rewrites)" test "$updates" -gt 0
header_free() {
    on_host st2 timeout 5 "$vexbench_check" locks --hold 0 "$(share_of st2)" >/dev/null 2>&1
}
check "no station holds the header lock any more" header_free

{
    echo
    echo "Data base load, 4 stations at once on the rig, iterations per second over $((load_ms / 1000)) s:"
    for station in "${rig_stations[@]}"; do
        first=${first_total[$station]:-0} last=${last_total[$station]:-0}
        awk -v s="$station" -v n=$((last - first)) -v ms="$load_ms" 'BEGIN { printf "    %s  %8.1f\n", s, n * 1000 / ms }'
    done
} | tee -a "$rig_logs/figures.txt"

for station in "${rig_stations[@]}"; do
    check "$station leaves the program with status 0" exit_station "$station" || dump_station "$station"
done
check "no sanitizer report" sanitizer_reports

report_and_exit
