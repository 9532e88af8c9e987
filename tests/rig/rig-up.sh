#!/usr/bin/env bash
# Raises the network file server rig: a server host serving one GlusterFS
# volume and four station hosts, each with its own FUSE mount of the volume,
# all on this machine (see rig-lib.sh). Leaves it up for the rig's tests and
# for rig-down.sh. Exit status 0 up, 77 this machine cannot have it (the
# reason is printed and kept in the rig directory), 1 it failed (and whatever
# was raised is torn down again).
#
# Environment: VEXRIG_DIR (default /tmp/vexbench-rig), VEXRIG_NET (the first
# three numbers of the private /24 used inside the rig, default 10.77.0),
# VEXRIG_LOCK_WAIT (seconds to wait for another rig of this machine to go,
# default 420).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/rig-lib.sh"
bound_script 600 "$0" "$@"

failed=1
rig_up_trap() {
    if ((failed)); then
        say "rig-up failed; tearing down what was raised"
        [ -e "$rig_logs/glusterd.log" ] && { echo "---- end of glusterd.log ----"; tail -n 30 "$rig_logs/glusterd.log"; }
        "$here/rig-down.sh"
    fi
}

# ---- can this machine have the rig? ----
machine_can_have_rig "glusterfs-server, glusterfs-client, iproute2, tmux" gluster glusterd mount.glusterfs

say "waiting for the machine's rig lock"
take_machine_lock "${VEXRIG_LOCK_WAIT:-420}" ||
    skip "another rig run has held the machine's rig for too long ($rig_lock_file)"
trap rig_up_trap EXIT
trap 'exit 1' INT TERM HUP

# Whatever an earlier run of any rig directory left behind is ours to clear now.
"$here/rig-down.sh" --keep-lock --quiet || die "cannot clear the remains of an earlier rig"

rm -rf "$rig_logs"
mkdir -p "$rig_logs" "$rig_brick" "$rig_run" "$rig_dir/glusterd" || die "cannot make $rig_dir"
# GlusterFS's own places for the brick's socket and log, which a reboot may
# have cleared.
mkdir -p /var/run/gluster /var/log/glusterfs/bricks || die "cannot make GlusterFS's run and log directories"
for station in "${rig_stations[@]}"; do mkdir -p "$(mount_of "$station")"; done

# ---- the hosts and their network ----
make_hosts

# ---- the file server ----
cat >"$rig_dir/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $rig_dir/glusterd
    option run-directory $rig_run
    option glusterd-sockfile $rig_glusterd_socket
    option transport-type socket
    option transport.socket.bind-address $rig_server_address
    option transport.socket.listen-port 24007
    option transport.socket.keepalive-time 2
    option transport.socket.keepalive-interval 1
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
say "starting glusterd on the server host"
on_host srv glusterd -f "$rig_dir/glusterd.vol" -l "$rig_logs/glusterd.log" -p "$rig_run/glusterd.pid" \
    </dev/null >>"$rig_logs/glusterd.out" 2>&1 || die "glusterd did not start"
wait_until 30 gluster_cli volume list >/dev/null 2>&1 || die "glusterd does not answer"

say "making volume $rig_volume on the brick $rig_brick"
# The brick lies on the root file system, which GlusterFS accepts only when
# forced; it wants the server's own address, never a loopback one.
gluster_cli volume create "$rig_volume" "$rig_server_address:$rig_brick" force >/dev/null ||
    die "cannot create the volume"
# Coherent reads between stations: none of the client-side caches, and locks
# that stay with the open file through reconnections.
# Failure detection: these must be set before the volume starts; with the
# defaults a cut-off station's locks are released only after about 42 s.
options=(
    performance.write-behind off performance.flush-behind off performance.stat-prefetch off
    performance.quick-read off performance.open-behind off performance.read-ahead off
    performance.io-cache off performance.readdir-ahead off performance.nl-cache off
    client.strict-locks on
    network.ping-timeout 5
    client.keepalive-time 2 client.keepalive-interval 1 client.keepalive-count 3 client.tcp-user-timeout 5
    server.keepalive-time 2 server.keepalive-interval 1 server.keepalive-count 3 server.tcp-user-timeout 5
)
gluster_cli volume set "$rig_volume" "${options[@]}" >/dev/null || die "cannot set the volume's options"
gluster_cli volume start "$rig_volume" >/dev/null || die "cannot start the volume"
brick_online() {
    local pid
    pid=$(cat "$rig_run"/vols/"$rig_volume"/*.pid 2>/dev/null) && process_alive "$pid"
}
wait_until 30 brick_online || die "the brick process did not come up"
brick_pid=$(cat "$rig_run"/vols/"$rig_volume"/*.pid)
# The brick's socket to glusterd lies in GlusterFS's own run directory;
# noted so that the teardown removes it.
command_of "$brick_pid" | grep -o -- '-S [^ ]*' | cut -d' ' -f2 >"$rig_dir/brick-socket"

# ---- the stations' mounts ----
for station in "${rig_stations[@]}"; do
    say "mounting the volume on $station ($(address_of "$station"))"
    on_host "$station" mount -t glusterfs \
        -o "direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0,log-file=$rig_logs/client-$station.log" \
        "$rig_server_address:/$rig_volume" "$(mount_of "$station")" </dev/null >>"$rig_logs/mount.out" 2>&1 ||
        die "cannot mount the volume on $station: $(tail -n 3 "$rig_logs/mount.out")"
done

# ---- is it what it should be? ----
client_on_its_host() {
    local pid
    for pid in $(namespace_processes "$1"); do
        [[ $(command_of "$pid") == *glusterfs*"$(mount_of "$1")"* ]] && return 0
    done
    return 1
}
for station in "${rig_stations[@]}"; do
    client_on_its_host "$station" || die "the client of $station does not run on its host"
    grep -q " $(mount_of "$station") fuse.glusterfs " /proc/mounts || die "$station has no GlusterFS mount"
done
# What one station writes, every other reads at once, byte for byte.
probe=$(mount_of st1)/.rig-coherence
head -c 70000 /dev/urandom >"$rig_dir/coherence" && cp "$rig_dir/coherence" "$probe" && sync "$probe" ||
    die "cannot write on the mount of st1"
for station in "${rig_stations[@]:1}"; do
    cmp -s "$rig_dir/coherence" "$(mount_of "$station")/.rig-coherence" ||
        die "$station does not read what st1 wrote"
done
cmp -s "$rig_dir/coherence" "$rig_brick/.rig-coherence" || die "the brick does not hold what st1 wrote"
rm -f "$probe" "$rig_dir/coherence"

{
    echo "server $rig_server_address brick $rig_brick (pid $brick_pid)"
    for station in "${rig_stations[@]}"; do echo "$station $(address_of "$station") $(mount_of "$station")"; done
} >"$rig_ready"
failed=0
say "rig up:"
sed 's/^/    /' "$rig_ready"
