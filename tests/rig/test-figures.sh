#!/usr/bin/env bash
# Figures: the steps per second of each load on one station of the rig and on
# the local disk, read off the counts at row 10 over a fixed time. These are
# measurements to read, not checks: the machine is shared and its speed
# varies; only that each load ran is checked.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"

new_share figures "64K  512" 3
local_dir=$rig_dir/local-figures
rm -rf "$local_dir" && mkdir -p "$local_dir" && write_setup "$local_dir" "64K  512" 3

declare -A rate
load_running() { wait_count "$1" "$2" 0 30 >/dev/null; }
measure_place() {
    local place=$1 host=$2 dir=$3 name=fig-$1 key
    start_station "$name" "$host" "$dir"
    check "the $place station shows the main menu" wait_main_menu "$name" 15 || return
    check "the $place station builds its data base" build_on "$name" || return
    for key in 1 2 3; do
        press "$name" "$key"
        if check "load $key runs on the $place station" load_running "$key" "$name"; then
            rate[$place,$key]=$(steps_per_second "$key" "$name")
            say "load $key on the $place station: ${rate[$place,$key]} steps per second"
        else
            dump_station "$name"
        fi
        check "load $key stops on the $place station" stop_load "$name" 40 || dump_station "$name"
    done
    check "the $place station leaves the program with status 0" exit_station "$name" || dump_station "$name"
}
# Load on the rig first: the local figures must not be taken while the rig's
# server still writes back.
measure_place rig st1 "$(share_of st1)"
measure_place local - "$local_dir"

names=("" "1 Network Speed Load (steps)" "2 Hard Disk Access Load (records)" "3 Data Base Load (iterations)")
{
    echo
    echo "Steps per second over ${window_seconds} s, one station alone:"
    printf '    %-36s %12s %12s\n' "load" "rig" "local disk"
    for key in 1 2 3; do
        printf '    %-36s %12s %12s\n' "${names[key]}" "${rate[rig,$key]:--}" "${rate[local,$key]:--}"
    done
} | tee -a "$rig_logs/figures.txt"
check "no sanitizer report" sanitizer_reports

report_and_exit
