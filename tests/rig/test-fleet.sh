#!/usr/bin/env bash
# A whole run of many stations from one place on the rig: vexbench-run fleet
# under Open MPI's mpirun, started on st1, reaches the other station hosts
# through an sshd in each station's namespace (with a key of this test's
# own), runs the loads on st2, st3 and st4 and the TIMED Test on st1, each
# station working in its own mount of the volume (one application context
# per host). Then a scaling run. What the stations wrote is checked on the
# server's brick.
#
# On the small office's servers (smb, sftp), whose clients keep byte-range
# locks on the station, the fleet's own lock check must find that out before
# anything runs: a run with load 3 on st2 is refused, with the reason, and
# leaves nothing on the server.
#
#   test-fleet.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"
begin_test 330 "$0" "$@"
vexbench_run=${VEXBENCH_RUN:-$rig_top/build/vexbench-run}

for tool in mpirun orted sshd ssh ssh-keygen; do
    command -v "$tool" >/dev/null || {
        say "SKIP: $tool is missing (scripts/install-deps.sh installs openmpi-bin and openssh-server)"
        exit "$skip_status"
    }
done
[ -x "$vexbench_run" ] || { say "ERROR: $vexbench_run is not built"; exit 1; }
if "$vexbench_run" fleet --loads 1 2>&1 </dev/null | grep -q "built without Open MPI"; then
    say "SKIP: $vexbench_run was built without Open MPI (libopenmpi-dev)"
    exit "$skip_status"
fi

# ---- an sshd on every station host, for mpirun's daemons ----
keys=$rig_dir/fleet-ssh
rm -rf "$keys" && mkdir -p "$keys" || exit 1
ssh-keygen -q -t ed25519 -N '' -C "vexbench rig fleet host" -f "$keys/host" || exit 1
ssh-keygen -q -t ed25519 -N '' -C "vexbench rig fleet" -f "$keys/mpirun" || exit 1
cp "$keys/mpirun.pub" "$keys/authorized_keys"
mkdir -p /run/sshd
declare -A sshd_pid
for station in "${rig_stations[@]}"; do
    cat >"$keys/sshd-$station" <<EOF
ListenAddress $(address_of "$station"):22
HostKey $keys/host
PidFile $keys/sshd-$station.pid
AuthorizedKeysFile $keys/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
UseDNS no
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
EOF
    on_host "$station" "$(command -v sshd)" -D -e -f "$keys/sshd-$station" \
        </dev/null >>"$rig_logs/fleet-sshd-$station.log" 2>&1 &
    sshd_pid[$station]=$!
    background_pids+=("$!")
done
cat >"$keys/ssh_config" <<EOF
Host *
    IdentityFile $keys/mpirun
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile /dev/null
    LogLevel ERROR
    ConnectTimeout 10
EOF
sshd_answers() { on_host st1 ssh -F "$keys/ssh_config" "root@$(address_of "$1")" true </dev/null 2>/dev/null; }
for station in "${rig_stations[@]:1}"; do
    check "sshd on $station lets st1 in with the test's key" wait_until 20 sshd_answers "$station" ||
        sed 's/^/    | /' "$rig_logs/fleet-sshd-$station.log"
done

# ---- the run: mpirun on st1, one rank and one mount per station host ----
# mpirun_fleet NAME SECONDS FLEET-WORDS...: the fleet with one application
# context per station host, each in that station's mount; output in the logs.
mpirun_fleet() {
    local name=$1 seconds=$2 station contexts=()
    shift 2
    # A sanitizer build's ranks write their reports where the rig looks for
    # them, and pass over Open MPI's own leaks (its plugins kept loaded and
    # the stacks unwound in full, so that the suppressions can name them).
    # -x belongs to each application context, not to the whole run.
    local environment=(
        -x "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$sanitizer_logs"
        -x "LSAN_OPTIONS=suppressions=$here/../helpers/run/fleet/openmpi-leaks.supp:fast_unwind_on_malloc=0:print_suppressions=0"
        -x OMPI_MCA_mca_base_component_disable_dlclose=1)
    for station in "${rig_stations[@]}"; do
        ((${#contexts[@]})) && contexts+=(:)
        contexts+=(-np 1 --host "$(address_of "$station")" -wdir "$(share_of "$station")"
            "${environment[@]}" "$vexbench_run" fleet "$@")
    done
    # Open MPI's own traffic goes over the rig's network too, by TCP; each
    # daemon is started over ssh from mpirun itself.
    on_host st1 timeout --kill-after=10 "$seconds" mpirun --allow-run-as-root \
        --mca plm_rsh_args "-F $keys/ssh_config" --mca plm_rsh_no_tree_spawn 1 \
        --mca btl tcp,self --mca btl_tcp_if_include "$rig_net.0/24" \
        --mca oob_tcp_if_include "$rig_net.0/24" "${contexts[@]}" \
        </dev/null >"$rig_logs/fleet-$name.out" 2>"$rig_logs/fleet-$name.err"
}
show_run() {
    sed 's/^/    out| /' "$rig_logs/fleet-$1.out"
    sed 's/^/    err| /' "$rig_logs/fleet-$1.err"
}

if [ "$rig_server" != glusterfs ]; then
    err_holds() { grep -qF -- "$2" "$rig_logs/fleet-$1.err" 2>/dev/null; }
    refused_run() { ! mpirun_fleet "$@"; }
    no_data_base() { [ ! -e "$1/VEXBENCH.IDX" ] && [ ! -e "$1/VEXBENCH.DAT" ]; }
    for client in "${rig_clients[@]}"; do
        use_client "$client"
        new_share "fleet-$client" "64K  512" 2
        check "$client: a fleet with load 3 on st2 is refused" \
            refused_run "refused-$client" 120 --loads 3 --warmup 1 -q
        show_run "refused-$client"
        check "$client: rank 0 says that the locks do not exclude between the stations" \
            err_holds "refused-$client" "byte-range locks do NOT exclude between the 2 stations"
        check "$client: and why the run does not go on" \
            err_holds "refused-$client" "load 3 and the data base build need byte-range locks that exclude"
        check "$client: nothing was built on the server" no_data_base "$(brick_share)"
        check "$client: no probe file stays on the server" nothing_left_in "$(brick_share)"
    done
    for station in "${rig_stations[@]}"; do end_processes 3 "${sshd_pid[$station]}"; done
    rm -rf "$keys"
    check "no sanitizer report" sanitizer_reports
    report_and_exit
fi

new_share fleet "256K  512  4K" 2
plan="3 load stations: 1 x 1, 1 x 2, 1 x 3"
check "mpirun on st1 runs loads 1, 2 and 3 on st2 to st4 and the TIMED Test on st1" \
    mpirun_fleet loads 240 --loads 1,2,3 --warmup 2
show_run loads

brick=$(brick_share)
records() { python3 - "$brick/VEXBENCH.JSONL" "$@" <<'EOF'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
query = sys.argv[2]
if query == "count":
    print(sum(1 for r in records if r["type"] == sys.argv[3]))
elif query == "ids-once":
    ids = [r["id"] for r in records]
    print("yes" if len(ids) == len(set(ids)) else "no")
elif query == "loads":
    print(",".join(sorted(str(r["load"]["load"]) for r in records if r["type"] == "load")))
elif query == "runs":
    print(len({r["fleet"]["run"] for r in records if "fleet" in r}))
elif query == "plans":
    print("|".join(r["fleet"]["plan"] for r in records if r["type"] == "timed"))
elif query == "covered":
    # Each load counted through the TIMED Test of its phase.
    from datetime import datetime
    def at(r):
        return datetime.strptime(r["time"], "%Y-%m-%dT%H:%M:%SZ").timestamp()
    timed = {r["fleet"]["phase"]: r for r in records if r["type"] == "timed"}
    ok = True
    for r in records:
        if r["type"] != "load":
            continue
        t = timed[r["fleet"]["phase"]]
        timed_end = at(t) + sum(test["ns"] for test in t["timed"]["tests"]) / 1e9
        ok = ok and at(r) <= at(t) and at(r) + r["load"]["ns"] / 1e9 + 1 >= timed_end
    print("yes" if ok else "no")
EOF
}
check "the brick holds one data base build" [ "$(records count build)" = 1 ]
check "the brick holds one TIMED record, with the plan as its load type" \
    [ "$(records count timed)" = 1 -a "$(records plans)" = "$plan" ]
check "the brick holds the three stations' load records: loads 1, 2 and 3" [ "$(records loads)" = "1,2,3" ]
check "every record is on the brick once, all of one fleet run" \
    [ "$(records ids-once)" = yes -a "$(records runs)" = 1 ]
check "every load counted through the TIMED Test" [ "$(records covered)" = yes ]
report_holds() { grep -qF -- "$2" "$1" 2>/dev/null; }
check "the text report reaches the brick with the plan" report_holds "$brick/VEXBENCH.TXT" "Load Type: $plan"
check "the CSV report reaches the brick with the plan" report_holds "$brick/VEXBENCH.CSV" "\"Load Type: \",\"$plan\""
check "st1 printed the table of the stations and the TIMED figures" \
    report_holds "$rig_logs/fleet-loads.out" "Phase 0: $plan"
check "the stations found that their locks exclude on GlusterFS" \
    report_holds "$rig_logs/fleet-loads.out" "Locks: byte-range locks exclude between the 4 stations"
db_sound() { "$vexbench_check" db "$brick/VEXBENCH.IDX" "$brick/VEXBENCH.DAT" >/dev/null 2>&1; }
check "the data base on the brick is sound after the load" db_sound
no_work_files() { ! compgen -G "$brick/TMP*" >/dev/null; }
check "no work file is left on the server" no_work_files

new_share fleet-scale "64K  512" 2
check "a scaling run with load 1 on none, one, two and three stations" \
    mpirun_fleet scale 240 --loads 1 --scale --warmup 1 -q
show_run scale
brick=$(brick_share)
check "one TIMED record for each phase" \
    [ "$(records plans)" = "no load station|1 load station: 1 x 1|2 load stations: 2 x 1|3 load stations: 3 x 1" ]
check "1 + 2 + 3 load records" [ "$(records loads)" = "1,1,1,1,1,1" ]
check "every load counted through the TIMED Test of its phase" [ "$(records covered)" = yes ]
check "no work file is left on the server after the scaling run" no_work_files

for station in "${rig_stations[@]}"; do end_processes 3 "${sshd_pid[$station]}"; done
rm -rf "$keys"
check "no sanitizer report" sanitizer_reports
report_and_exit
