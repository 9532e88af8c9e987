#!/usr/bin/env bash
# Byte-range locks on the rig: the lock probe says yes on every station's
# mount, the check between stations says yes on two stations at once, and a
# lock that one station holds on the data base's header is refused to
# another station until it is released.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
begin_test 180 "$0" "$@"

new_share locks "64K  512" 2

probe_says_yes() {
    local output
    output=$(on_host "$1" "$vexbench_check" locks "$(share_of "$1")" 2>&1)
    local status=$?
    echo "$output" | sed 's/^/    /'
    ((status == 0)) && [[ $output == *"exclude each other."* ]]
}
for station in "${rig_stations[@]}"; do
    check "the lock probe says yes on the mount of $station" probe_says_yes "$station"
done

# Between stations: started on st1 and st2 at once, each holds a range of a
# file of its own and must be refused the other's.
for station in st1 st2; do start_check "locks-$station" "$station" 120 locks --stations 2 --timeout 45; done
for station in st1 st2; do
    finish_check "locks-$station"
    check "locks --stations 2 says yes on $station (exit 0; it was ${check_status[locks-$station]})" \
        test "${check_status[locks-$station]}" = 0
    check "locks --stations 2 gives a verdict on $station" has_verdict "locks-$station"
done
check "no file of the check between stations is left on the server" nothing_left_in "$(brick_share)"

# The header lock, held on st1, seen from st2 and st3.
head -c 256 /dev/zero >"$(share_of st1)/VEXBENCH.IDX"
holder_output=$rig_logs/locks-holder.out
on_host st1 "$vexbench_check" locks --hold 14 "$(share_of st1)" >"$holder_output" 2>&1 &
holder=$!
background_pids+=("$holder")
holding() { grep -q "^Holding" "$holder_output"; }
check "st1 takes the header lock" wait_until 10 holding

refused_elsewhere() {
    local output status
    output=$(on_host st2 "$vexbench_check" locks --hold 0 "$(share_of st2)" 2>&1)
    status=$?
    echo "$output" | sed 's/^/    /'
    ((status == 1)) && [[ $output == *"was refused"* ]]
}
check "st2 is refused the header lock that st1 holds (after the lock's retries)" refused_elsewhere

check "st1 releases the header lock" wait_until 20 grep -q "^Released" "$holder_output"
wait "$holder"
holder_status=$?
check "st1's hold ends with status 0 (it was $holder_status)" test "$holder_status" = 0

granted_elsewhere() {
    local output status
    output=$(on_host st3 "$vexbench_check" locks --hold 0 "$(share_of st3)" 2>&1)
    status=$?
    echo "$output" | sed 's/^/    /'
    ((status == 0))
}
check "st3 gets the header lock once st1 has released it" granted_elsewhere

report_and_exit
