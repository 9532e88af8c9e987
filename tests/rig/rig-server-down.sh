#!/usr/bin/env bash
# Tears the rig of a small office's file server down, whatever state it is
# in: the stations' programs, their mounts, the server, the hosts and their
# links, the export. Safe to run any number of times; every step is bounded
# in time. The logs stay in the rig directory's logs/ until the next
# rig-server-up.sh.
#
#   rig-server-down.sh smb|sftp [--keep-lock] [--quiet]
#
# It touches a rig only while it holds the machine's lock for that server
# (see rig-lib.sh): a rig that another run has up is left alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: rig-server-down.sh smb|sftp [--keep-lock] [--quiet]" >&2
    exit 2
}
case ${1:-} in
    smb | sftp) rig_server=$1 ;;
    *) usage ;;
esac
. "$here/rig-lib.sh"
bound_script 120 "$0" "$@"

keep_lock=0
quiet=0
for argument in "${@:2}"; do
    case $argument in
        --keep-lock) keep_lock=1 ;;
        --quiet) quiet=1 ;;
        *) usage ;;
    esac
done
note() { ((quiet)) || say "$*"; }

if ! own_machine_lock; then
    if ! take_machine_lock 0; then
        note "another run's $rig_server rig holds this machine ($rig_lock_file); leaving it alone"
        exit 0
    fi
fi
trap '' INT TERM HUP

end_station_terminals
find_rig_hosts

# Every program left on a station host, except the mounts' clients (and
# sshfs's ssh), which end with their mounts.
is_mount_client() { [[ $1 =~ ^(smbnetfs|sshfs|ssh)\  ]]; }
end_station_programs is_mount_client

unmount_rig_mounts

# What is left on the station hosts (a client that did not end with its
# mount), then the server with every process it started.
end_station_leftovers
if printf '%s\n' "${rig_hosts[@]}" | grep -qx srv; then
    server_pids=$(namespace_processes srv)
    [ -n "$server_pids" ] && note "ending the file server's processes"
    # shellcheck disable=SC2086
    end_processes 5 $server_pids
fi

for host in "${rig_hosts[@]}"; do
    ip netns del "$(namespace_of "$host")" 2>/dev/null || say "WARNING: cannot remove namespace $(namespace_of "$host")"
done
((${#rig_hosts[@]})) && note "removed the hosts: ${rig_hosts[*]}"

[ "$rig_server" = smb ] && rm -rf "$rig_samba_sockets"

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
