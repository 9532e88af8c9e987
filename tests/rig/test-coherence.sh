#!/usr/bin/env bash
# What each client of the rig does with a change committed on another
# station: vexbench-check coherence --stations 2 on st1 and st2 at once,
# through every client of the rig at the same time (each in a directory of
# its own). The verdicts say what the client does and are recorded, not
# judged; the check itself must behave: end in time, give a verdict, and
# leave none of its files on the server.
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
declare -A verdict
for client in "${rig_clients[@]}"; do
    use_client "$client"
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
    done
    left=$(meeting_files_in "${client_share[$client]}")
    check "$client: no file of the check is left on the server${left:+ ($left)}" test -z "$left"
done

{
    echo
    echo "coherence --stations 2 on $rig_server, ${stations[*]} at once:"
    for client in "${rig_clients[@]}"; do
        for station in "${stations[@]}"; do
            printf '    %-14s %-4s %s\n' "$client" "$station" "${verdict[$client,$station]}"
        done
    done
} | tee -a "$rig_logs/figures.txt"

report_and_exit
