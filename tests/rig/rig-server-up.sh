#!/usr/bin/env bash
# Raises the rig of one of a small office's file servers: a server host and
# two station hosts, each station with its own FUSE mounts of the server's
# export, all on this machine (see rig-lib.sh and rig-server-lib.sh). Leaves
# it up for the server's tests and for rig-server-down.sh.
#
#   rig-server-up.sh smb     Samba's smbd; the stations mount it with smbnetfs
#   rig-server-up.sh sftp    OpenSSH's sshd with internal-sftp; the stations
#                            mount it with sshfs, caches on and caches off
#
# Exit status 0 up, 77 this machine cannot have it (the reason is printed and
# kept in the rig directory), 1 it failed (and whatever was raised is torn
# down again), 2 no such server.
#
# Environment: VEXRIG_DIR (the rig directory is VEXRIG_DIR-smb or
# VEXRIG_DIR-sftp, default /tmp/vexbench-rig-smb or /tmp/vexbench-rig-sftp),
# VEXRIG_NET (as for rig-up.sh; each rig has a bridge of its own, so rigs of
# different servers can use the same numbers), VEXRIG_LOCK_WAIT (seconds to
# wait for another rig of the same server to go, default 420).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case ${1:-} in
    smb | sftp) rig_server=$1 ;;
    *)
        echo "usage: rig-server-up.sh smb|sftp" >&2
        exit 2
        ;;
esac
. "$here/rig-lib.sh"
bound_script 600 "$0" "$@"

failed=1
rig_up_trap() {
    if ((failed)); then
        say "rig-up failed; tearing down what was raised"
        local log
        for log in "$rig_logs"/server.log "$rig_logs"/smbd.log; do
            [ -s "$log" ] && { echo "---- end of ${log##*/} ----"; tail -n 30 "$log"; }
        done
        "$here/rig-server-down.sh" "$rig_server"
    fi
}

# ---- can this machine have the rig? ----
case $rig_server in
    smb) machine_can_have_rig "samba, smbnetfs, iproute2, tmux" smbd smbpasswd smbnetfs ;;
    sftp) machine_can_have_rig "openssh-server, sshfs, iproute2, tmux" sshd ssh ssh-keygen sshfs ;;
esac

say "waiting for the machine's $rig_server rig lock"
take_machine_lock "${VEXRIG_LOCK_WAIT:-420}" ||
    skip "another rig run has held the machine's $rig_server rig for too long ($rig_lock_file)"
trap rig_up_trap EXIT
trap 'exit 1' INT TERM HUP

# Whatever an earlier run of any rig directory left behind is ours to clear now.
"$here/rig-server-down.sh" "$rig_server" --keep-lock --quiet || die "cannot clear the remains of an earlier rig"

rm -rf "$rig_logs"
mkdir -p "$rig_logs" "$rig_export" "$rig_run" || die "cannot make $rig_dir"
for station in "${rig_stations[@]}"; do
    for client in "${rig_clients[@]}"; do mkdir -p "$(mount_point_of "$station" "$client")"; done
done

make_hosts

# server_listens PORT: a station reaches the server's port.
server_listens() {
    on_host st1 timeout 3 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$rig_server_address" "$1" 2>/dev/null
}
# start_server COMMAND...: the server's daemon on the server host, in a
# session of its own (it outlives this script), its output in the rig's logs.
start_server() {
    setsid nsenter --net="$(namespace_path srv)" -- "$@" </dev/null >>"$rig_logs/server.log" 2>&1 &
}

# ---- the file server ----
raise_smb() {
    local samba=$rig_dir/samba conf=$rig_dir/samba/smb.conf
    mkdir -p "$samba"/{private,state,cache,pid} "$rig_samba_sockets"/{lock,ncalrpc} ||
        die "cannot make Samba's directories"
    # Every directory and file of smbd's is the rig's: the machine's own Samba
    # setup, if any, is neither read nor touched.
    cat >"$conf" <<EOF
[global]
    server role = standalone server
    netbios name = VXRIGSRV
    workgroup = VXRIG
    interfaces = $rig_server_address/24
    bind interfaces only = yes
    smb ports = 445
    disable netbios = yes
    server min protocol = SMB2
    private dir = $samba/private
    state directory = $samba/state
    cache directory = $samba/cache
    pid directory = $samba/pid
    lock directory = $rig_samba_sockets/lock
    ncalrpc dir = $rig_samba_sockets/ncalrpc
    passdb backend = tdbsam:$samba/private/passdb.tdb
    log file = $rig_logs/smbd.log
    max log size = 0
    map to guest = never
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
[$rig_share_name]
    path = $rig_export
    read only = no
    force user = root
    locking = yes
    posix locking = yes
    kernel oplocks = no
EOF
    local password
    password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$conf" -s -a root >>"$rig_logs/server.log" 2>&1 ||
        die "cannot give Samba its user"
    say "starting smbd on the server host"
    start_server smbd --foreground --no-process-group -s "$conf"
    wait_until 30 server_listens 445 || die "smbd does not listen on $rig_server_address:445"
    wait_until 10 test -s "$samba/pid/smbd.pid" || die "smbd wrote no pid file"
    cp "$samba/pid/smbd.pid" "$rig_server_pid_file"

    local station home
    for station in "${rig_stations[@]}"; do
        home=$rig_homes/$station
        mkdir -p "$home/.smb"/{lock,state,cache,private} || die "cannot make the HOME of $station"
        # libsmbclient reads the HOME's smb.conf instead of the machine's.
        cat >"$home/.smb/smb.conf" <<EOF
[global]
    client min protocol = SMB2
    lock directory = $home/.smb/lock
    state directory = $home/.smb/state
    cache directory = $home/.smb/cache
    private dir = $home/.smb/private
EOF
        # smbnetfs ignores the auth line of a file that others may read.
        (umask 077 && printf 'auth "%s" "root" "%s"\nsmb_query_browsers false\n' "$rig_server_address" "$password" \
            >"$home/.smb/smbnetfs.conf") || die "cannot write the smbnetfs.conf of $station"
        chmod 600 "$home/.smb/smbnetfs.conf"
        say "mounting the share on $station ($(address_of "$station")) with smbnetfs"
        on_host "$station" env HOME="$home" smbnetfs -o "config=$home/.smb/smbnetfs.conf" \
            "$(mount_point_of "$station" smbnetfs)" </dev/null >>"$rig_logs/mount-$station.log" 2>&1 ||
            die "cannot mount the share on $station: $(tail -n 3 "$rig_logs/mount-$station.log")"
    done
}

raise_sftp() {
    local conf=$rig_keys/sshd_config station
    mkdir -p "$rig_keys" || die "cannot make $rig_keys"
    ssh-keygen -q -t ed25519 -N '' -C "vexbench rig server" -f "$rig_keys/host" || die "cannot make the host key"
    : >"$rig_keys/authorized_keys"
    for station in "${rig_stations[@]}"; do
        ssh-keygen -q -t ed25519 -N '' -C "vexbench rig $station" -f "$rig_keys/$station" ||
            die "cannot make the key of $station"
        cat "$rig_keys/$station.pub" >>"$rig_keys/authorized_keys"
    done
    cat >"$conf" <<EOF
ListenAddress $rig_server_address:22
HostKey $rig_keys/host
PidFile $rig_server_pid_file
AuthorizedKeysFile $rig_keys/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
UseDNS no
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
EOF
    # sshd's privilege separation wants its empty directory, which only the
    # boot's service start makes.
    mkdir -p /run/sshd || die "cannot make /run/sshd"
    on_host srv "$(command -v sshd)" -t -f "$conf" >>"$rig_logs/server.log" 2>&1 ||
        die "sshd does not take its configuration"
    say "starting sshd (internal-sftp) on the server host"
    start_server "$(command -v sshd)" -D -e -f "$conf"
    wait_until 30 server_listens 22 || die "sshd does not listen on $rig_server_address:22"
    wait_until 10 test -s "$rig_server_pid_file" || die "sshd wrote no pid file"

    local client
    for station in "${rig_stations[@]}"; do
        for client in "${rig_clients[@]}"; do
            say "mounting the export on $station ($(address_of "$station")) with $client"
            on_host "$station" sshfs -F /dev/null -o "$(sshfs_options "$client" "$station")" \
                "root@$rig_server_address:$rig_export" "$(mount_point_of "$station" "$client")" \
                </dev/null >>"$rig_logs/mount-$station.log" 2>&1 ||
                die "cannot mount the export on $station with $client: $(tail -n 3 "$rig_logs/mount-$station.log")"
        done
    done
}

"raise_$rig_server"

# ---- is it what it should be? ----
client_on_its_host() {
    local pid
    for pid in $(namespace_processes "$1"); do
        [[ $(command_of "$pid") == *"$2"*" $(mount_point_of "$1" "$3") " ]] && return 0
    done
    return 1
}
server_on_its_host() { [[ " $(namespace_processes srv | tr '\n' ' ') " == *" $(server_pid) "* ]]; }
server_on_its_host || die "the file server's process does not run on its host"
for station in "${rig_stations[@]}"; do
    for client in "${rig_clients[@]}"; do
        client_on_its_host "$station" "${client%-*}" "$client" || die "the $client client of $station does not run on its host"
        grep -q " $(mount_point_of "$station" "$client") $(client_fs_type "$client") " /proc/mounts ||
            die "$station has no $client mount"
    done
done
wait_until 30 mounts_answer || die "the mounts do not answer"
# What one station writes, the server holds, and every client of every
# station reads, byte for byte (a caching client may take a while to see it).
use_client "${rig_clients[0]}" >/dev/null
probe=$(mount_of st1)/.rig-coherence
head -c 70000 /dev/urandom >"$rig_dir/coherence" && cp "$rig_dir/coherence" "$probe" && sync "$probe" ||
    die "cannot write on the mount of st1"
cmp -s "$rig_dir/coherence" "$rig_export/.rig-coherence" || die "the server does not hold what st1 wrote"
for station in "${rig_stations[@]}"; do
    for client in "${rig_clients[@]}"; do
        rig_client=$client
        wait_until 30 cmp -s "$rig_dir/coherence" "$(mount_of "$station")/.rig-coherence" ||
            die "$station does not read what st1 wrote through $client"
    done
done
rm -f "$rig_export/.rig-coherence" "$rig_dir/coherence"

{
    case $rig_server in
        smb) echo "server $rig_server_address smbd, share $rig_share_name: $rig_export (pid $(server_pid))" ;;
        sftp) echo "server $rig_server_address sshd with internal-sftp: $rig_export (pid $(server_pid))" ;;
    esac
    for station in "${rig_stations[@]}"; do
        for client in "${rig_clients[@]}"; do
            rig_client=$client
            echo "$station $(address_of "$station") $client $(mount_of "$station")"
        done
    done
} >"$rig_ready"
failed=0
say "rig up:"
sed 's/^/    /' "$rig_ready"
