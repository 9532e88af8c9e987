#!/usr/bin/env bash
# Figures: how the loads and the TIMED Test meet each client's cache under
# vexbench-run --cache keep, drop and direct, on one station. For each mode
# load 2's records per second over a few seconds and the TIMED Test's
# sequential and random read MB/s of a 1 Mbyte file in 4K records; checked
# are that each mode runs without a failed transfer and that its records say
# the mode, or, where a client refuses O_DIRECT, that direct is refused with
# its reason and leaves nothing on the server. The figures show whether a
# mode reaches the server: they are measurements to read.
#
#   test-cache-modes.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"
vexbench_run=${VEXBENCH_RUN:-$rig_top/build/vexbench-run}
[ -x "$vexbench_run" ] || { say "ERROR: $vexbench_run is not built"; exit 1; }

# run_mode MODE ARGUMENTS...: vexbench-run on st1 in the share; its output
# in the logs, its status returned.
run_mode() {
    local mode=$1
    shift
    (cd "$(share_of st1)" &&
        on_host st1 env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$sanitizer_logs" \
            timeout 120 "$vexbench_run" -q --cache "$mode" "$@") \
        >>"$rig_logs/cache-$rig_client.out" 2>>"$rig_logs/cache-$rig_client.err"
}
# last_record FIELD: a field of the share's last record, as python prints it.
last_record() {
    python3 - "$(brick_share)/VEXBENCH.JSONL" "$1" <<'PY'
import json, sys
record = [json.loads(line) for line in open(sys.argv[1])][-1]
field = sys.argv[2]
if field == "cache":
    print(record["cache"])
elif field == "load":
    load = record["load"]
    errors = load.get("read_errors", 0) + load.get("write_errors", 0)
    print("%.0f %d" % (load["per_s"], errors))
elif field == "timed":
    tests = {t["test"]: t for t in record["timed"]["tests"]}
    print("%.1f %.1f %s" % (tests["sequential read"]["mb_per_s"],
                            tests["random read"]["mb_per_s"],
                            "terminated" if record["timed"]["terminated"] else "whole"))
PY
}
records_count() { wc -l <"$(brick_share)/VEXBENCH.JSONL" 2>/dev/null || echo 0; }

declare -A load_rate timed_rates
for client in "${rig_clients[@]}"; do
    use_client "$client"
    new_share "cache-$client" "1M  4K" 2
    for mode in keep drop direct; do
        before=$(records_count)
        if run_mode "$mode" load 2 --seconds 3; then
            read -r rate errors <<<"$(last_record load)"
            load_rate[$client,$mode]=$rate
            check "$client, $mode: load 2 runs without a failed read" [ "$errors" = 0 ]
            check "$client, $mode: its record says $mode" [ "$(last_record cache)" = "$mode" ]
            run_mode "$mode" timed --load-type "cache $mode"
            check "$client, $mode: the TIMED Test runs" [ $? = 0 ]
            read -r sequential random whole <<<"$(last_record timed)"
            timed_rates[$client,$mode]="$sequential $random"
            check "$client, $mode: the TIMED Test times every test" [ "$whole" = whole ]
            check "$client, $mode: its record says $mode" [ "$(last_record cache)" = "$mode" ]
        elif [ "$mode" = direct ] && grep -q "Cannot use --cache direct: " "$rig_logs/cache-$client.err"; then
            reason=$(grep -o "Cannot use --cache direct: .*" "$rig_logs/cache-$client.err" | tail -1)
            say "$client: $reason"
            load_rate[$client,$mode]="refused"
            check "$client, direct: refused before anything was written" [ "$(records_count)" = "$before" ]
        else
            check "$client, $mode: load 2 runs" false
            sed 's/^/    | /' "$rig_logs/cache-$client.err" | tail -5
        fi
        check "$client, $mode: nothing is left on the server" nothing_left_in "$(brick_share)"
    done
done

{
    echo
    echo "Cache modes on $rig_server, st1 alone: load 2 (100K file) records/s; TIMED Test 1 Mbyte in 4K records, sequential and random read MB/s:"
    for client in "${rig_clients[@]}"; do
        for mode in keep drop direct; do
            printf '    %-64s %-6s %10s   %s\n' "$(client_text "$client")" "$mode" \
                "${load_rate[$client,$mode]:--}" "${timed_rates[$client,$mode]:--}"
        done
    done
} | tee -a "$rig_logs/figures.txt"
check "no sanitizer report" sanitizer_reports
report_and_exit
