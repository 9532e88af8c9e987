#!/usr/bin/env bash
# Tears the network file server rig down, whatever state it is in: the
# stations' programs, their mounts, the server, the hosts and their links,
# the brick. Safe to run any number of times; every step is bounded in time.
# The logs stay in the rig directory's logs/ until the next rig-up.
#
#   rig-down.sh [--keep-lock] [--quiet]
#
# It touches a rig only while it holds the machine's rig lock (see
# rig-lib.sh): a rig that another run has up is left alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
bound_script 180 "$0" "$@"

keep_lock=0
quiet=0
for argument in "$@"; do
    case $argument in
        --keep-lock) keep_lock=1 ;;
        --quiet) quiet=1 ;;
        *)
            echo "usage: rig-down.sh [--keep-lock] [--quiet]" >&2
            exit 2
            ;;
    esac
done
note() { ((quiet)) || say "$*"; }

if ! own_machine_lock; then
    if ! take_machine_lock 0; then
        note "another run's rig holds this machine ($rig_lock_file); leaving it alone"
        exit 0
    fi
fi
trap '' INT TERM HUP

end_station_terminals
find_rig_hosts

# Every program left on a station host, except the mounts' clients, which end
# with their mounts.
is_mount_client() { [[ $1 == *glusterfs*--volfile-id* ]]; }
end_station_programs is_mount_client

# Every mount of the rig's volume, wherever it lies.
rig_mounts() {
    awk -v source="$rig_server_address:/$rig_volume" '$1 == source && $3 == "fuse.glusterfs" {print $2}' /proc/mounts
}
unmount_rig_mounts

# What is left on the station hosts (a client that did not end with its
# mount), then the server: glusterd first, so that it does not start the
# brick again, then the brick.
end_station_leftovers
if printf '%s\n' "${rig_hosts[@]}" | grep -qx srv; then
    glusterd_pid=$(cat "$rig_run/glusterd.pid" 2>/dev/null)
    process_alive "$glusterd_pid" && [[ $(namespace_processes srv) == *"$glusterd_pid"* ]] &&
        end_processes 5 "$glusterd_pid"
    server_pids=$(namespace_processes srv)
    [ -n "$server_pids" ] && note "ending the file server's processes"
    # shellcheck disable=SC2086
    end_processes 5 $server_pids
fi

for host in "${rig_hosts[@]}"; do
    ip netns del "$(namespace_of "$host")" 2>/dev/null || say "WARNING: cannot remove namespace $(namespace_of "$host")"
done
((${#rig_hosts[@]})) && note "removed the hosts: ${rig_hosts[*]}"

rm -f "$rig_glusterd_socket"
if [ -s "$rig_dir/brick-socket" ]; then
    brick_socket=$(cat "$rig_dir/brick-socket")
    [[ $brick_socket == */gluster/*.socket ]] && rm -f "$brick_socket"
fi
brick_log=/var/log/glusterfs/bricks/$(echo "${rig_brick#/}" | tr / -).log
if [ -e "$brick_log" ]; then
    mkdir -p "$rig_logs" && mv "$brick_log" "$rig_logs/brick.log" 2>/dev/null || rm -f "$brick_log"
fi

# The rig's files, never across a mount that is still there.
if [ -d "$rig_dir" ]; then
    if [ -n "$(rig_mounts)" ]; then
        say "WARNING: a mount of the rig is still there; its directory stays"
    else
        for entry in "$rig_dir"/* "$rig_dir"/.[!.]*; do
            [ -e "$entry" ] || continue
            case ${entry##*/} in
                logs | lock-holder.pid | lock.taken) ;;
                *) rm -rf --one-file-system "$entry" ;;
            esac
        done
    fi
fi

((keep_lock)) || release_machine_lock
note "rig down"
exit 0
