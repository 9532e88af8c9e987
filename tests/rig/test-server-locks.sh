#!/usr/bin/env bash
# Byte-range locks through clients that keep them in the local kernel
# (smbnetfs, sshfs): vexbench-check locks --stations 2, started on both
# stations at once, must say no (exit 1) with its warning on each, and the
# fact behind the warning must hold: a header lock that st1 holds is
# granted to st2 as well.
#
#   test-server-locks.sh smb|sftp
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-}
[[ $rig_server == smb || $rig_server == sftp ]] || {
    echo "usage: test-server-locks.sh smb|sftp" >&2
    exit 2
}
. "$here/rig-lib.sh"
begin_test 240 "$0" "$@"

for client in "${rig_clients[@]}"; do
    use_client "$client"
    new_share "locks-$client" "64K  512" 2

    for station in "${rig_stations[@]}"; do
        start_check "locks-$client-$station" "$station" 90 locks --stations 2 --timeout 45
    done
    for station in "${rig_stations[@]}"; do
        tag=locks-$client-$station
        finish_check "$tag"
        check "$client, $station: locks --stations 2 says no (exit 1; it was ${check_status[$tag]})" \
            test "${check_status[$tag]}" = 1
        check "$client, $station: it warns \"Warning: byte-range locks ...\"" said_by "$tag" '^Warning: byte-range locks'
        check "$client, $station: it gives a verdict" has_verdict "$tag"
    done

    # The fact: the header lock held on st1, asked for on st2 (whose client
    # grants it from its own kernel).
    head -c 256 /dev/zero >"$(share_of st1)/VEXBENCH.IDX"
    start_check "hold-$client" st1 60 locks --hold 4
    holding() { said_by "hold-$client" '^Holding'; }
    if check "$client: st1 takes the header lock" wait_until 15 holding; then
        start_check "take-$client" st2 60 locks --hold 0
        finish_check "take-$client"
        check "$client: st2 is granted the header lock that st1 holds (exit 0; it was ${check_status[take-$client]})" \
            test "${check_status[take-$client]}" = 0
    fi
    finish_check "hold-$client"
    check "$client: st1's hold ends with status 0 (it was ${check_status[hold-$client]})" \
        test "${check_status[hold-$client]}" = 0
    check "$client: nothing of the checks is left on the server" nothing_left_in "$(brick_share)"
done

report_and_exit
