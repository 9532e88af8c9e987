#!/usr/bin/env bash
# What each client of the rig does with the changes that another station
# commits, and whether its reads reach the server: vexbench-check coherence
# --stations 2 on st1 and st2 at once, through every client of the rig at
# the same time (each in a directory of its own). Each client's verdict must
# be what the client does: no (exit 1) where a cache of the client answers
# (smbnetfs, sshfs with its caches), yes (exit 0) where every read reaches
# the server (GlusterFS with the rig's options, sshfs with direct_io and
# dir_cache=no). The check must end in time and leave nothing on the server.
# The verdicts and the read times against the round trips go to the figures.
#
#   test-coherence.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"
begin_test 300 "$0" "$@"
# A caching client shows another station's new files late (sshfs's
# directory cache holds a listing for 20 s): each wait of the meeting gets
# more than that.
meet_seconds=45
stations=("${rig_stations[@]:0:2}")
# expected_status CLIENT: what the check must say through it.
expected_status() {
    case $1 in
        glusterfs | sshfs-nocache) echo 0 ;;
        *) echo 1 ;;
    esac
}

declare -A client_share
for client in "${rig_clients[@]}"; do
    use_client "$client" >/dev/null
    new_share "coherence-$client" "64K  512" 2
    client_share[$client]=$(brick_share)
    for station in "${stations[@]}"; do
        start_check "coherence-$client-$station" "$station" 240 coherence --stations 2 --timeout "$meet_seconds"
    done
done
say "coherence --stations 2 runs on ${stations[*]} through: ${rig_clients[*]}"

gives_verdict() { ((check_status[$1] <= 1)) && has_verdict "$1"; }
same_report() { cmp -s <(sed -n '/^Stations, in the order/,$p' "$(check_output "$1")") \
    <(sed -n '/^Stations, in the order/,$p' "$(check_output "$2")"); }
declare -A verdict
for client in "${rig_clients[@]}"; do
    use_client "$client"
    expected=$(expected_status "$client")
    for station in "${stations[@]}"; do
        tag=coherence-$client-$station
        finish_check "$tag"
        status=${check_status[$tag]}
        check "$client, $station: the check ends in time (exit status $status)" test "$status" -lt 124
        if check "$client, $station: the check gives a verdict (exit 0 or 1 with \"Verdict:\"; it was $status)" \
            gives_verdict "$tag"; then
            verdict[$client,$station]=$(verdict_of "$tag" | sed 's/^Verdict: //')
        else
            verdict[$client,$station]="none (exit $status: $(grep -s '^vexbench-check:' "$(check_output "$tag")" | head -n 1))"
        fi
        check "$client, $station: it says $( ((expected)) && echo no || echo yes) (exit $expected; it was $status)" \
            test "$status" = "$expected"
    done
    check "$client: both stations print the same findings" \
        same_report "coherence-$client-${stations[0]}" "coherence-$client-${stations[1]}"
    check "$client: nothing of the check is left on the server" nothing_left_in "${client_share[$client]}"
done

{
    echo
    echo "coherence --stations 2 on $rig_server, ${stations[*]} at once:"
    for client in "${rig_clients[@]}"; do
        for station in "${stations[@]}"; do
            printf '    %-14s %-4s %s\n' "$client" "$station" "${verdict[$client,$station]}"
        done
        # What was stale, and the reads against the round trips, as the
        # first station printed them for both.
        output=$(check_output "coherence-$client-${stations[0]}")
        grep -s -e '\*\* STALE \*\*' "$output" | sed "s/^/    $client   /"
        sed -n '/^A record of a file of its own/,/^$/p' "$output" | grep -e ' a read against ' \
            -e ' -> ' -e '^[A-Z]' | sed "s/^/    $client   /"
    done
} | tee -a "$rig_logs/figures.txt"

report_and_exit
