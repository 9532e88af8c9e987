# Sourced by rig-lib.sh for the rigs of a small office's file servers
# (rig_server smb or sftp): the server's directory, the clients the stations
# mount it with, and the steps of rig-lib.sh that differ from the GlusterFS
# rig's.
#
#   smb   smbd (SMB2 and later) shares the export; each station mounts it with
#         smbnetfs, which has a HOME and a smbnetfs.conf of its own there. The
#         share shows at MOUNT/<server address>/share.
#   sftp  sshd with its internal SFTP server serves the export; each station
#         mounts it twice with sshfs: with the default options (the clients'
#         caches on) and with direct_io,dir_cache=no (caches off).
#
# A test works on one client at a time (use_client); mount_of and share_of
# then name that client's view of the export, so that rig-lib.sh's steps
# work as they do on the GlusterFS rig.

rig_export=$rig_dir/export
rig_homes=$rig_dir/home
rig_keys=$rig_dir/ssh
# smbd's lock directory holds its sockets, whose paths must stay short
# whatever the rig directory's length; one SMB rig per machine, one name.
rig_samba_sockets=/tmp/vexbench-rig-smb.sockets
rig_share_name=share
rig_server_pid_file=$rig_run/server.pid

client_fs_type() {
    case $1 in
        smbnetfs) echo fuse.smbnetfs ;;
        sshfs*) echo fuse.sshfs ;;
    esac
}
# sshfs_options CLIENT STATION: the -o options of the station's mount.
sshfs_options() {
    local options="IdentityFile=$rig_keys/$2,IdentitiesOnly=yes,BatchMode=yes,LogLevel=ERROR"
    options+=",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null"
    [ "$1" = sshfs-nocache ] && options+=",direct_io,dir_cache=no"
    echo "$options"
}

# mount_point_of STATION [CLIENT]: where the client's FUSE file system is mounted.
mount_point_of() { echo "$rig_dir/mnt/$1-${2:-$rig_client}"; }
# mount_of STATION: where the export shows through the current client.
mount_of() {
    case $rig_client in
        smbnetfs) echo "$(mount_point_of "$1")/$rig_server_address/$rig_share_name" ;;
        *) mount_point_of "$1" ;;
    esac
}
# The share's directory as the server holds it.
brick_share() { echo "$rig_export/$share"; }

server_pid() { cat "$rig_server_pid_file" 2>/dev/null; }
server_running() { process_alive "$(server_pid)"; }
# Whether every mount of every client answers, through the file system's
# root and the export under it.
mounts_answer() {
    local station client saved=$rig_client answered=0
    for station in "${rig_stations[@]}"; do
        for client in "${rig_clients[@]}"; do
            rig_client=$client
            timeout 10 stat -f "$(mount_point_of "$station")" >/dev/null 2>&1 &&
                timeout 10 ls "$(mount_of "$station")" >/dev/null 2>&1 || answered=1
        done
    done
    rig_client=$saved
    return $answered
}
heal_rig() {
    local station
    for station in "${rig_stations[@]}"; do
        ip -n "$(namespace_of "$station")" link set eth0 up 2>/dev/null
    done
    server_running || { say "the file server's process is not running"; return 1; }
    wait_until 60 mounts_answer
}

# The rig's mounts: its clients' FUSE mounts below the rig directory, and for
# sshfs, which names its server, those of the rig's server wherever an
# earlier run's rig directory lay.
rig_mounts() {
    local type
    type=$(client_fs_type "${rig_clients[0]}")
    awk -v type="$type" -v dir="$rig_dir/mnt/" -v source="root@$rig_server_address:" '
        $3 == type && (index($2, dir) == 1 || type == "fuse.sshfs" && index($1, source) == 1 &&
            $1 ~ /\/export$/ && $2 ~ /\/mnt\/st[0-9]+-sshfs[a-z-]*$/) { print $2 }' /proc/mounts
}
