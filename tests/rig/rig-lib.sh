# Sourced by the rig's scripts: the names and places of the rig, and the small
# tools its steps share (bounded waits, the machine lock, the stations in tmux).
#
# A rig is one file server host and its station hosts on this computer: each
# host is a network namespace, joined to the others by veth pairs on a bridge
# that lives in a namespace of its own, so that no interface, address or route
# of the rig exists in the machine's own namespace and nothing the rig sends
# can leave the machine. Each station host runs the FUSE clients of its own
# mounts of the server's files.
#
# Which server: the script sets rig_server before it sources this file.
#   glusterfs (rig-up.sh): glusterd and the brick of one GlusterFS volume,
#             four stations.
#   smb, sftp (rig-server-up.sh): the servers a small office has, with the
#             clients it would mount them with (rig-server-lib.sh), two
#             stations.
# Each server's rig has namespaces, a directory and a lock of its own, so
# that rigs of different servers can be up side by side. A test goes through
# the rig's clients one at a time (use_client).
rig_server=${rig_server:-glusterfs}
case $rig_server in
    glusterfs) rig_prefix=vxrig rig_suffix="" rig_stations=(st1 st2 st3 st4) rig_clients=(glusterfs) ;;
    smb) rig_prefix=vxsmb rig_suffix=-smb rig_stations=(st1 st2) rig_clients=(smbnetfs) ;;
    sftp) rig_prefix=vxsftp rig_suffix=-sftp rig_stations=(st1 st2) rig_clients=(sshfs sshfs-nocache) ;;
    *)
        echo "unknown file server \"$rig_server\" (glusterfs, smb or sftp)" >&2
        exit 2
        ;;
esac
rig_client=${rig_clients[0]}
# What the setup file's LAN description and the logs call each client.
client_lan() {
    case $1 in
        glusterfs) echo "GlusterFS" ;;
        smbnetfs) echo "Samba with smbnetfs" ;;
        sshfs) echo "OpenSSH SFTP with sshfs (caches on)" ;;
        sshfs-nocache) echo "OpenSSH SFTP with sshfs (caches off)" ;;
    esac
}
client_text() {
    case $1 in
        glusterfs) echo "GlusterFS, the rig's volume options (caches off)" ;;
        smbnetfs) echo "Samba (smbd) with smbnetfs" ;;
        sshfs) echo "OpenSSH SFTP with sshfs, default options (caches on)" ;;
        sshfs-nocache) echo "OpenSSH SFTP with sshfs -o direct_io,dir_cache=no (caches off)" ;;
    esac
}
use_client() {
    rig_client=$1
    say "---- client: $(client_text "$1") ----"
}
rig_dir=${VEXRIG_DIR:-${TMPDIR:-/tmp}/vexbench-rig}$rig_suffix
rig_net=${VEXRIG_NET:-10.77.0}
rig_volume=vxrig
# Namespace names are machine-wide, so only one rig of a server can be up at
# a time on a machine, whatever its directory: this lock says whose it is.
# Its owner file names the holder and is touched by every step on the rig; a
# holder whose rig has not been used for rig_stale_seconds is taken for the
# remains of a run that never tore its rig down.
rig_lock_file=/tmp/vexbench-rig$rig_suffix.lock
rig_owner_file=/tmp/vexbench-rig$rig_suffix.owner
rig_lock_hold_seconds=14400
rig_stale_seconds=1800
skip_status=77

rig_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vexbench=${VEXBENCH:-$rig_top/build/vexbench}
vexbench_check=${VEXBENCH_CHECK:-$rig_top/build/vexbench-check}

rig_brick=$rig_dir/brick
rig_logs=$rig_dir/logs
rig_run=$rig_dir/run
rig_ready=$rig_dir/ready
rig_skipped=$rig_dir/skipped
rig_holder_pid=$rig_dir/lock-holder.pid
rig_server_address=$rig_net.1
# A socket's path must stay short, whatever the rig directory's length; there
# is one rig per machine, so one name serves.
rig_glusterd_socket=/tmp/vexbench-rig-glusterd.socket

namespace_of() { echo "$rig_prefix-$1"; }
namespace_path() { echo "/run/netns/$rig_prefix-$1"; }
lan_namespace=$rig_prefix-lan
address_of() {
    case $1 in
        srv) echo "$rig_server_address" ;;
        st*) echo "$rig_net.1${1#st}" ;;
    esac
}
mount_of() { echo "$rig_dir/mnt/$1"; }
# Runs a command with its network in the host's namespace (and nothing else
# changed: the mounts stay those of the machine, so every host sees them).
on_host() {
    local host=$1
    shift
    nsenter --net="$(namespace_path "$host")" -- "$@"
}
gluster_cli() {
    timeout 60 gluster --mode=script --glusterd-sock="$rig_glusterd_socket" \
        --log-file="$rig_logs/cli.log" "$@"
}

rig_started_ms=${rig_started_ms:-$(($(date +%s%N) / 1000000))}
export rig_started_ms
now_ms() { echo $(($(date +%s%N) / 1000000)); }
say() {
    local elapsed=$(($(now_ms) - rig_started_ms))
    printf '[%4d.%d s] %s\n' $((elapsed / 1000)) $((elapsed % 1000 / 100)) "$*"
}

# wait_until SECONDS COMMAND...: true as soon as the command succeeds, false
# when it has not within the time.
wait_until() {
    local deadline=$(($(date +%s%N) + ${1%.*} * 1000000000))
    shift
    while :; do
        "$@" && return 0
        (($(date +%s%N) > deadline)) && return 1
        sleep 0.1
    done
}

# A process that has ended but is not yet reaped counts as gone: this
# machine's first process may be slow to reap the daemons' orphans.
process_alive() {
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null || return 1
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
process_gone() { ! process_alive "$1"; }

# Ends the processes by their ids: TERM, then KILL for those still there after
# the grace seconds.
end_processes() {
    local grace=$1
    shift
    (($#)) || return 0
    kill -TERM "$@" 2>/dev/null
    local pid
    for pid in "$@"; do
        wait_until "$grace" process_gone "$pid" || kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

namespace_exists() { [ -e "$(namespace_path "$1")" ]; }
# The processes whose network is the host's namespace: the rig's own ones.
namespace_processes() {
    namespace_exists "$1" || return 0
    ip netns pids "$(namespace_of "$1")" 2>/dev/null
}
command_of() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null; }

# ---- tearing a rig down (rig-down.sh, rig-server-down.sh) ----
# Each says what it does through note, which the caller defines.

# The stations' terminals, with the programs in them.
end_station_terminals() {
    [ -e "$rig_dir/tmux-sockets" ] || return 0
    local socket
    while read -r socket; do
        timeout 10 tmux -L "$socket" kill-server 2>/dev/null
        rm -f "$(tmux_socket_path "$socket")"
    done <"$rig_dir/tmux-sockets"
    rm -f "$rig_dir/tmux-sockets" "$rig_logs"/tmux-*.conf
}

# rig_hosts: the rig's hosts that have a namespace now.
find_rig_hosts() {
    rig_hosts=()
    local name
    while read -r name _; do
        [[ $name == "$rig_prefix"-* ]] && rig_hosts+=("${name#"$rig_prefix"-}")
    done < <(ip netns list 2>/dev/null)
}

# end_station_programs IS-CLIENT: every program left on a station host
# except those for which the command IS-CLIENT COMMAND-LINE succeeds (the
# mounts' clients, which end with their mounts).
end_station_programs() {
    local is_client=$1 host pid pids
    for host in "${rig_hosts[@]}"; do
        [[ $host == st* ]] || continue
        pids=()
        for pid in $(namespace_processes "$host"); do
            "$is_client" "$(command_of "$pid")" || pids+=("$pid")
        done
        ((${#pids[@]})) && note "ending ${#pids[@]} programs on $host"
        end_processes 3 "${pids[@]}"
    done
}

# Every mount that rig_mounts names, wherever it lies.
unmount_rig_mounts() {
    local mount_point
    for mount_point in $(rig_mounts); do
        note "unmounting $mount_point"
        timeout 15 umount "$mount_point" 2>/dev/null || timeout 15 umount -l "$mount_point" 2>/dev/null ||
            say "WARNING: cannot unmount $mount_point"
    done
}

# What is left on the station hosts (a client that did not end with its
# mount).
end_station_leftovers() {
    local host
    for host in "${rig_hosts[@]}"; do
        [[ $host == st* ]] || continue
        # shellcheck disable=SC2046
        end_processes 5 $(namespace_processes "$host")
    done
}

# Whether this rig directory holds the machine lock now.
own_machine_lock() {
    local pid
    pid=$(cat "$rig_holder_pid" 2>/dev/null) && is_lock_holder "$pid"
}
is_lock_holder() { process_alive "$1" && [[ $(command_of "$1") == "sleep $rig_lock_hold_seconds "* ]]; }
touch_machine_lock() { own_machine_lock && touch "$rig_owner_file"; }

# Takes the machine lock within the seconds. The lock is held by a process
# of its own, since the rig outlives the script that raised it.
take_machine_lock() {
    local deadline=$(($(date +%s) + $1)) holder
    mkdir -p "$rig_dir"
    while :; do
        rm -f "$rig_dir/lock.taken"
        setsid bash -c 'exec 9>>"$1"; flock -n 9 || exit 1; : >"$2"; exec sleep "$3"' _ \
            "$rig_lock_file" "$rig_dir/lock.taken" "$rig_lock_hold_seconds" </dev/null >/dev/null 2>&1 &
        holder=$!
        wait_until 5 lock_settled "$holder"
        if [ -e "$rig_dir/lock.taken" ] && process_alive "$holder"; then
            echo "$holder" >"$rig_holder_pid"
            echo "$holder $rig_dir" >"$rig_owner_file"
            return 0
        fi
        end_stale_holder
        (($(date +%s) >= deadline)) && return 1
        sleep 1
    done
}
lock_settled() { [ -e "$rig_dir/lock.taken" ] || process_gone "$1"; }
end_stale_holder() {
    local pid _ age
    [ -e "$rig_owner_file" ] || return 0
    age=$(($(date +%s) - $(stat -c %Y "$rig_owner_file")))
    ((age > rig_stale_seconds)) || return 0
    read -r pid _ <"$rig_owner_file"
    if is_lock_holder "$pid"; then
        say "the rig of $(cut -d' ' -f2- "$rig_owner_file") has not been used for $age s: taking it over"
        end_processes 2 "$pid"
    fi
}

release_machine_lock() {
    local pid
    pid=$(cat "$rig_holder_pid" 2>/dev/null) && own_machine_lock && end_processes 2 "$pid" &&
        rm -f "$rig_owner_file"
    rm -f "$rig_holder_pid" "$rig_dir/lock.taken"
}

# The setup file of a shared directory: twelve lines with CR LF, in item order.
# write_setup DIR TIMED_SIZES LEVELS
write_setup() {
    printf '%s\r\n' "Rig evaluator" "Rig LAN: $(client_lan "$rig_client") over veth" "network file server rig" \
        "$2" "100K" "$3 levels" "TMPXXXXX" "VEXBENCH.IDX" "VEXBENCH.DAT" "VEXBENCH.TXT" \
        "VEXBENCH.CSV" "No" >"$1/VEXBENCH.ARG"
}

# ---- the stations: vexbench in tmux, one session per station ----

tmux_socket=$rig_prefix-$$
tmux_config=$rig_logs/tmux-$$.conf
sanitizer_logs=$rig_logs/sanitizer

tmux_socket_path() { echo "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$1"; }
tmux_cmd() { timeout 10 tmux -L "$tmux_socket" -f "$tmux_config" "$@" 2>/dev/null; }

# start_station NAME HOST DIR: vexbench on HOST's network (- for the
# machine's own), working in DIR.
start_station() {
    local name=$1 host=$2 dir=$3
    mkdir -p "$rig_logs"
    if [ ! -e "$tmux_config" ]; then
        printf 'set -g remain-on-exit on\nset -g status off\nset -g escape-time 0\n' >"$tmux_config"
        echo "$tmux_socket" >>"$rig_dir/tmux-sockets"
    fi
    local sanitizer_options="log_path=$sanitizer_logs" command word
    local words=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}$sanitizer_options"
        "UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}$sanitizer_options")
    [ "$host" != - ] && words+=(nsenter --net="$(namespace_path "$host")" --)
    # The status goes to a file of its own: tmux does not always learn it.
    rm -f "$(status_file "$name")"
    # The directory is entered here, not by tmux, which would start the
    # program elsewhere when the directory cannot be entered.
    words+=(sh -c 'cd "$2" || { echo 97 >"$1"; exit 97; }; "$0" x; echo $? >"$1"' "$vexbench"
        "$(status_file "$name")" "$dir")
    command=exec
    for word in "${words[@]}"; do printf -v command '%s %q' "$command" "$word"; done
    tmux_cmd new-session -d -s "$name" -x 80 -y 25 -c "$rig_dir" "$command" </dev/null >/dev/null 2>&1
}

screen_of() { tmux_cmd capture-pane -p -t "$1"; }
# row_of NAME ROW: the row (0-based) as the terminal shows it.
row_of() { screen_of "$1" | sed -n "$(($2 + 1))p"; }
press() {
    local name=$1
    shift
    tmux_cmd send-keys -t "$name" "$@"
}
type_text() { tmux_cmd send-keys -t "$1" -l "$2"; }

# text_stands NAME ROW COLUMN TEXT (the terminal drops the blanks that end a row)
text_stands() {
    local line
    line=$(row_of "$1" "$2")
    printf -v line '%-*s' $(($3 + ${#4})) "$line"
    [ "${line:$3:${#4}}" = "$4" ]
}
row_matches() {
    local line
    line=$(row_of "$1" "$2")
    [[ $line =~ $3 ]]
}
# wait_text NAME ROW COLUMN TEXT SECONDS
wait_text() { wait_until "$5" text_stands "$1" "$2" "$3" "$4"; }
at_main_menu() {
    text_stands "$1" 22 10 "Please select an item: " && text_stands "$1" 19 10 "X   Exit to DOS"
}
wait_main_menu() { wait_until "${2:-15}" at_main_menu "$1"; }
# start_on_share STATION...: each station on its own mount of the share,
# checked to show the main menu.
start_on_share() {
    local station
    for station in "$@"; do
        start_station "$station" "$station" "$(share_of "$station")"
        check "$station shows the main menu" wait_main_menu "$station" 15 || dump_station "$station"
    done
}
# build_on STATION: B, the build's closing pause, and back to the main menu;
# false when the pause did not come within 60 s or the menu after it.
build_on() {
    local built=0
    press "$1" B
    wait_text "$1" 17 10 "Press any key for main menu." 60 || built=1
    press "$1" Enter
    wait_main_menu "$1" 15 || built=1
    return $built
}

status_file() { echo "$rig_logs/status-$$-$1"; }
# Whether the program has ended; its exit status (128 + N for signal N).
pane_dead() { [ -s "$(status_file "$1")" ]; }
exit_status_of() {
    wait_until 5 pane_dead "$1" && cat "$(status_file "$1")"
}

dump_station() {
    local state=running
    pane_dead "$1" && state="ended with status $(cat "$(status_file "$1")")"
    echo "---- screen of $1 ($state) ----"
    screen_of "$1" | sed 's/^/| /'
    echo "----"
}

# The running counts at row 10.
# network speed load: "<n> bytes" [ "  Errors: <r> read  <w> write" ]
net_count() {
    local line
    line=$(row_of "$1" 10)
    [[ $line =~ ^\ {15}(-?[0-9]+)\ bytes ]] && echo "${BASH_REMATCH[1]}"
}
net_errors() {
    local line
    line=$(row_of "$1" 10)
    [[ $line =~ Errors:\ (-?[0-9]+)\ read\ \ (-?[0-9]+)\ write ]] &&
        echo "$((BASH_REMATCH[1] + BASH_REMATCH[2]))"
}
# hard disk access load: "<n> records" [ "   <e> read errors" ]
disk_count() {
    local line
    line=$(row_of "$1" 10)
    [[ $line =~ ^\ {15}(-?[0-9]+)\ records ]] && echo "${BASH_REMATCH[1]}"
}
disk_errors() {
    local line
    line=$(row_of "$1" 10)
    [[ $line =~ records\ +(-?[0-9]+)\ read\ errors ]] && echo "${BASH_REMATCH[1]}"
}
# data base load: "<t> Total  <r> Reads  <u> Updates  <i> Index updates"
db_total() {
    local line
    line=$(row_of "$1" 10)
    [[ $line =~ ^\ {10}\ *(-?[0-9]+)\ Total\ +(-?[0-9]+)\ Reads\ +(-?[0-9]+)\ Updates\ +(-?[0-9]+)\ Index\ updates ]] &&
        echo "${BASH_REMATCH[1]}"
}
count_of() {
    case $1 in
        1) net_count "$2" ;;
        2) disk_count "$2" ;;
        3) db_total "$2" ;;
    esac
}
count_above() {
    local count
    count=$(count_of "$1" "$2") && ((count > $3))
}
# wait_count KEY NAME FLOOR SECONDS: the count shown once it is above FLOOR.
wait_count() {
    wait_until "$4" count_above "$1" "$2" "$3" && count_of "$1" "$2"
}

# steps_per_second KEY NAME: samples the count for window_seconds and sums
# the differences between samples (the counts are shown in full, so they do
# not wrap within a window).
window_seconds=${VEXRIG_FIGURE_SECONDS:-5}
steps_per_second() {
    local key=$1 name=$2 previous current steps=0 first_ms last_ms
    previous=$(count_of "$key" "$name") || return 1
    first_ms=$(now_ms)
    last_ms=$first_ms
    while (($(now_ms) - first_ms < window_seconds * 1000)); do
        sleep 0.25
        current=$(count_of "$key" "$name") || continue
        last_ms=$(now_ms)
        steps=$((steps + current - previous))
        previous=$current
    done
    awk -v n="$steps" -v ms=$((last_ms - first_ms)) 'BEGIN { printf "%.0f", (ms > 0 ? n * 1000 / ms : 0) }'
}

# Ends a load from its run: ESC, the question, N, the main menu.
stop_load() {
    local name=$1 seconds=${2:-30}
    continue_question "$name" || press "$name" Escape
    wait_until "$seconds" continue_question "$name" || return 1
    # An ESC still waiting when the question came (one pressed while the run
    # was ending) is read first: N arriving within the terminal's escape
    # delay after it would make one Alt-N of the two, which is no answer.
    sleep 0.2
    press "$name" N
    wait_until "$seconds" menu_or_delete_notice "$name" || return 1
    if delete_notice_shown "$name"; then
        undeleted[$name]=$(delete_notice "$name")
        say "$name could not delete its work file ${undeleted[$name]}: a key goes on"
        press "$name" Enter
    fi
    wait_main_menu "$name" "$seconds"
}
# The work file that the program names at row 22 when its delete was refused
# for about two seconds (it then awaits a key); the last one by station.
declare -A undeleted
delete_notice() {
    local line
    line=$(row_of "$1" 22)
    [[ $line =~ ^\ +Cannot\ delete\ work\ file:\ ([^ ]+) ]] && echo "${BASH_REMATCH[1]}"
}
delete_notice_shown() { delete_notice "$1" >/dev/null; }
menu_or_delete_notice() { at_main_menu "$1" || delete_notice_shown "$1"; }
continue_question() {
    text_stands "$1" 20 10 "Continue load? [Y/N] " || text_stands "$1" 20 15 "Continue load? [Y/N] "
}

# Leaves the program from the main menu and tells its exit status.
exit_station() {
    local name=$1
    at_main_menu "$name" || return 1
    press "$name" X
    wait_until 10 gone_or_asking "$name" || return 1
    if ! pane_dead "$name"; then
        press "$name" X
        wait_until 10 pane_dead "$name" || return 1
    fi
    [ "$(exit_status_of "$name")" = 0 ]
}
gone_or_asking() { pane_dead "$1" || text_stands "$1" 14 10 "X.  Exit to DOS and DO NOT save"; }

end_tmux() {
    [ -e "$tmux_config" ] || return 0
    tmux_cmd kill-server
    rm -f "$tmux_config" "$rig_logs/status-$$-"* "$(tmux_socket_path "$tmux_socket")"
}

# Whether a row of the station's screen begins with the warning that
# byte-range locks do not exclude each other across stations.
lock_warning_shown() { screen_of "$1" | grep -q '^ *Warning: byte-range locks'; }

# ---- vexbench-check on several stations at once ----

# start_check TAG STATION SECONDS ARGUMENT...: vexbench-check ARGUMENT... on
# STATION's host in its share, in the background and bounded in time; what
# it says goes to check_output TAG.
declare -A check_pid check_status
check_output() { echo "$rig_logs/check-$1.out"; }
start_check() {
    local tag=$1 station=$2 seconds=$3
    shift 3
    nsenter --net="$(namespace_path "$station")" -- timeout --kill-after=5 "$seconds" \
        "$vexbench_check" "$@" "$(share_of "$station")" </dev/null >"$(check_output "$tag")" 2>&1 &
    check_pid[$tag]=$!
    background_pids+=("$!")
}
# finish_check TAG: waits for it and shows what it said; its exit status is
# in check_status[TAG] (124 or 137: it did not end in time).
finish_check() {
    wait "${check_pid[$1]}"
    check_status[$1]=$?
    sed "s/^/    $1: /" "$(check_output "$1")"
    say "$1: exit status ${check_status[$1]}"
}
verdict_of() { grep -s -m1 '^Verdict:' "$(check_output "$1")"; }
has_verdict() { verdict_of "$1" >/dev/null; }
said_by() { grep -qs -- "$2" "$(check_output "$1")"; }
# Whatever the program and its checks may leave in DIR as the server holds
# it: their own files (meetings, probes, beacons) and the hidden names under
# which a FUSE client keeps a file that was removed while it was open.
leftovers_in() { compgen -G "$1/.vexbench-*"; compgen -G "$1/.fuse_hidden*"; }
nothing_left_in() {
    local left
    left=$(leftovers_in "$1" | xargs -r -n1 basename | tr '\n' ' ')
    [ -z "$left" ] || { echo "  left in $1: $left"; return 1; }
}

# ---- checks and their report ----

failures=()
passes=()
pass() {
    passes+=("$1")
    say "PASS: $1"
}
fail() {
    failures+=("$1")
    say "FAIL: $1"
    return 1
}
# check NAME COMMAND...: one named check; the command's own output is kept.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

sanitizer_reports() {
    compgen -G "$sanitizer_logs*" >/dev/null || return 0
    local report
    for report in "$sanitizer_logs"*; do
        echo "---- $report ----"
        cat "$report"
    done
    return 1
}

report_and_exit() {
    echo
    echo "== ${#passes[@]} checks passed, ${#failures[@]} failed"
    local name
    for name in "${failures[@]}"; do echo "   failed: $name"; done
    ((${#failures[@]} == 0))
    exit $?
}

# Runs the calling script again under a time limit, so that no step of it can
# hang the run; the limit's TERM reaches the script's trap, which cleans up.
bound_script() {
    local seconds=$1
    shift
    if [ -z "${VEXRIG_BOUNDED:-}" ]; then
        VEXRIG_BOUNDED=1 exec timeout --kill-after=20 "$seconds" bash "$@"
    fi
}

# ---- raising a rig: what every server's rig-up does first ----

# skip REASON: this machine cannot have the rig; the reason stays in the rig
# directory, where the tests find it.
skip() {
    say "SKIP: $*"
    mkdir -p "$rig_dir"
    echo "$*" >"$rig_skipped"
    exit "$skip_status"
}
die() {
    say "ERROR: $*"
    exit 1
}

capability_held() {
    local effective
    effective=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
    (((0x$effective >> $1) & 1))
}
# machine_can_have_rig PACKAGES TOOL...: skips, with the reason, unless this
# machine can have a rig whose hosts run the tools (PACKAGES: what
# scripts/install-deps.sh installs for them).
machine_can_have_rig() {
    local packages=$1 tool program
    shift
    rm -f "$rig_skipped" "$rig_ready"
    capability_held 12 || skip "no CAP_NET_ADMIN: network namespaces and links cannot be made here"
    capability_held 21 || skip "no CAP_SYS_ADMIN: namespaces cannot be entered nor file systems mounted here"
    [ -c /dev/fuse ] || skip "no /dev/fuse: FUSE mounts cannot be made here"
    { exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened here"
    exec 3>&-
    for tool in ip nsenter tmux flock timeout setsid "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs $packages)"
    done
    for program in "$vexbench" "$vexbench_check"; do
        [ -x "$program" ] || die "$program is not built"
    done
    local probe_namespace=$rig_prefix-probe$$ bridge_made
    ip netns add "$probe_namespace" 2>/dev/null || skip "network namespaces cannot be made here"
    ip -n "$probe_namespace" link add "${rig_prefix}pb" type bridge 2>/dev/null
    bridge_made=$?
    ip netns del "$probe_namespace"
    ((bridge_made == 0)) || skip "bridges cannot be made in a network namespace here"
}

# The server host and the station hosts, each with its address on the bridge.
make_hosts() {
    local host ns
    say "making the hosts: server $rig_server_address, stations ${rig_stations[*]} on $rig_net.0/24"
    ip netns add "$lan_namespace" || die "cannot make namespace $lan_namespace"
    ip -n "$lan_namespace" link add lan type bridge || die "cannot make the bridge"
    ip -n "$lan_namespace" link set lo up
    ip -n "$lan_namespace" link set lan up
    for host in srv "${rig_stations[@]}"; do
        ns=$(namespace_of "$host")
        ip netns add "$ns" || die "cannot make namespace $ns"
        # Both ends are made straight inside the namespaces: the machine's own
        # namespace never sees a link of the rig.
        ip -n "$lan_namespace" link add "$ns" type veth peer name eth0 netns "$ns" ||
            die "cannot make the link of $host"
        ip -n "$lan_namespace" link set "$ns" master lan up || die "cannot join $host to the bridge"
        ip -n "$ns" link set lo up
        ip -n "$ns" addr add "$(address_of "$host")/24" dev eth0 || die "cannot give $host its address"
        ip -n "$ns" link set eth0 up || die "cannot raise the link of $host"
    done
}

# ---- a test on the rig ----

background_pids=()

# begin_test SECONDS "$0" "$@": the test runs under the time limit, on a rig
# that rig-up.sh has raised (else it is skipped), and whatever it started
# ends with it.
begin_test() {
    local seconds=$1
    shift
    bound_script "$seconds" "$@"
    if [ ! -e "$rig_ready" ] || ! touch_machine_lock; then
        local reason="rig-up.sh has not raised it"
        [ "$rig_server" = glusterfs ] || reason="rig-server-up.sh $rig_server has not raised it"
        [ -s "$rig_skipped" ] && reason=$(cat "$rig_skipped")
        say "SKIP: the rig is not up: $reason"
        exit "$skip_status"
    fi
    local program
    for program in "$vexbench" "$vexbench_check"; do
        [ -x "$program" ] || { say "ERROR: $program is not built"; exit 1; }
    done
    trap end_test EXIT
    trap 'exit 1' INT TERM HUP
    # Whatever a step leaves in its working directory lands in the rig's.
    cd "$rig_dir" || exit 1
    rm -f "$sanitizer_logs"*
    heal_rig || { say "ERROR: the rig is up but does not work"; exit 1; }
}

brick_pid() { cat "$rig_run"/vols/"$rig_volume"/*.pid 2>/dev/null; }
brick_running() { process_alive "$(brick_pid)"; }
mounts_answer() {
    local station
    for station in "${rig_stations[@]}"; do
        timeout 10 stat -f "$(mount_of "$station")" >/dev/null 2>&1 &&
            timeout 10 ls "$(mount_of "$station")" >/dev/null 2>&1 || return 1
    done
}
# A test that ended half-way may have left the brick down or a link cut:
# the next one starts on a working rig again.
heal_rig() {
    local station
    for station in "${rig_stations[@]}"; do
        ip -n "$(namespace_of "$station")" link set eth0 up 2>/dev/null
    done
    if ! brick_running; then
        say "the brick is down: starting it again"
        rm -f "$rig_run"/vols/"$rig_volume"/*.pid
        gluster_cli volume start "$rig_volume" force >/dev/null
        wait_until 30 brick_running || return 1
    fi
    wait_until 60 mounts_answer
}

end_test() {
    local status=$?
    end_tmux
    end_processes 2 "${background_pids[@]}"
    local host
    for host in "${rig_stations[@]}"; do
        ip -n "$(namespace_of "$host")" link set eth0 up 2>/dev/null
    done
    exit "$status"
}

# new_share NAME TIMED_SIZES LEVELS: a fresh shared directory on the volume,
# with its setup file.
share=
new_share() {
    share=$1
    local dir
    dir=$(mount_of st1)/$share
    rm -rf "$dir" && mkdir "$dir" && write_setup "$dir" "$2" "$3"
}
share_of() { echo "$(mount_of "$1")/$share"; }
brick_share() { echo "$rig_brick/$share"; }

# The sum of the nodes' update counts in an index file.
update_sum() {
    od -v -An -t d4 -w256 "$1" | awk 'NR > 1 {s += $64} END {print s + 0}'
}

# changes_confined BUILT NOW BLOCK FIRST LAST FROM: both files have the same
# length and every byte that differs lies at FIRST to LAST of its BLOCK-byte
# block, and not before offset FROM.
changes_confined() {
    local built=$1 now=$2
    if [ "$(stat -c %s "$built")" != "$(stat -c %s "$now")" ]; then
        echo "  $now is $(stat -c %s "$now") bytes long, built $(stat -c %s "$built")"
        return 1
    fi
    cmp -l "$built" "$now" | awk -v b="$3" -v f="$4" -v l="$5" -v s="$6" '
        { o = $1 - 1; r = o % b
          if (o < s || r < f || r > l) { bad++; if (bad <= 5) printf "  byte %d changed\n", o } }
        END { printf "  %d bytes differ, %d of them outside bytes %d-%d of a block\n", NR, bad, f, l
              exit (bad > 0) }'
    local statuses=("${PIPESTATUS[@]}")
    ((statuses[0] <= 1 && statuses[1] == 0))
}

# station_work_file NAME: the work file a load shows at row 7.
station_work_file() {
    local line
    line=$(row_of "$1" 7)
    [[ $line =~ Using\ file:\ ([^ ]+) ]] && echo "${BASH_REMATCH[1]}"
}

# The small office's servers: their own steps where the GlusterFS rig's do not fit.
[ "$rig_server" = glusterfs ] || . "$(dirname "${BASH_SOURCE[0]}")/rig-server-lib.sh"
