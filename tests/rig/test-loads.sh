#!/usr/bin/env bash
# The loads and the TIMED Test on the rig, as at a real test: the network
# speed load on st1 and the hard disk access load on st2 run while st3 runs
# the TIMED Test; st4 reads the result files. What the stations wrote is
# checked on the server's brick.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"

new_share loads "256K  512  4K" 2
start_on_share "${rig_stations[@]}"

press st1 1
press st2 2
net_first=$(wait_count 1 st1 0 30)
check "the network speed load counts its steps on st1 (${net_first:-none})" test -n "$net_first" ||
    dump_station st1
disk_first=$(wait_count 2 st2 0 30)
check "the hard disk access load counts its reads on st2 (${disk_first:-none})" test -n "$disk_first" ||
    dump_station st2

net_file=$(station_work_file st1)
disk_file=$(station_work_file st2)
say "work files: st1 $net_file, st2 $disk_file"
# Started at the same moment, the two may draw the same digits; each must
# still work on a file of its own.
check "st1 and st2 work on files of their own" test -n "$net_file" -a "$net_file" != "$disk_file"
# The hard disk access load's work file as it must reach the server: 10
# blocks of 10240 bytes in which byte k holds k mod 256.
for ((i = 0; i < 256; i++)); do printf "\\$(printf %03o "$i")"; done >"$rig_dir/pattern-block"
for ((i = 0; i < 400; i++)); do cat "$rig_dir/pattern-block"; done >"$rig_dir/disk-pattern"
brick_file_is() {
    local file=$(brick_share)/$1
    [ -e "$file" ] && [ "$(stat -c %s "$file")" = "$2" ]
}
check "st1's work file $net_file reaches the server, 1 byte long" brick_file_is "$net_file" 1
check "st2's work file $disk_file reaches the server whole, 102400 bytes of k mod 256" \
    cmp "$rig_dir/disk-pattern" "$(brick_share)/$disk_file"

press st3 T
if check "st3 asks for the type of load" wait_text st3 11 10 "Type of network load: " 15; then
    type_text st3 "rig: network speed load on st1, hard disk access load on st2"
    press st3 Enter
    check "st3 runs the TIMED Test to its end" wait_text st3 15 10 "Timed test complete.  " 180 ||
        dump_station st3
    check "st3 names the text result file" text_stands st3 10 10 "Text result file: VEXBENCH.TXT"
    check "st3 names the CSV result file" text_stands st3 12 10 "CSV  result file: VEXBENCH.CSV"
else
    dump_station st3
fi

net_later=$(count_of 1 st1)
disk_later=$(count_of 2 st2)
# The count of the network speed load has 16 bits; a wrap is no stop.
check "st1 went on through the TIMED Test ($net_first, then $net_later)" \
    test "${net_later:-0}" != "$net_first" -a -n "$net_later"
check "st2 went on through the TIMED Test ($disk_first, then $disk_later)" \
    test "${disk_later:-0}" != "$disk_first" -a -n "$disk_later"
check "st1 shows no errors" test -z "$(net_errors st1)"
check "st2 shows no read errors" test -z "$(disk_errors st2)"

text_report=$(brick_share)/VEXBENCH.TXT
csv_report=$(brick_share)/VEXBENCH.CSV
report_holds() { grep -qF -- "$2" "$1" 2>/dev/null; }
check "the text report reaches the server with the load type" \
    report_holds "$text_report" "Load Type: rig: network speed load on st1, hard disk access load on st2"
check "the text report reaches the server with its table" report_holds "$text_report" "Total test time    :"
check "the CSV report reaches the server with the load type" \
    report_holds "$csv_report" '"Load Type: ","rig: network speed load on st1, hard disk access load on st2"'
check "the CSV report reaches the server with its totals" report_holds "$csv_report" '"Total time         :",'
check "st4 reads the text report as the server holds it" cmp "$text_report" "$(share_of st4)/VEXBENCH.TXT"
check "st4 reads the CSV report as the server holds it" cmp "$csv_report" "$(share_of st4)/VEXBENCH.CSV"
[ -e "$text_report" ] && sed 's/^/    | /' "$text_report" | tr -d '\r'

press st3 Enter
check "st3 returns to the main menu" wait_main_menu st3 15
check "st1 stops its load and returns to the main menu" stop_load st1 30 || dump_station st1
check "st2 stops its load and returns to the main menu" stop_load st2 30 || dump_station st2
no_work_files() { ! compgen -G "$(brick_share)/TMP*" >/dev/null; }
check "no work file is left on the server" no_work_files
for station in "${rig_stations[@]}"; do
    check "$station leaves the program with status 0" exit_station "$station" || dump_station "$station"
done
check "no sanitizer report" sanitizer_reports

report_and_exit
