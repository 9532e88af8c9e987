# Shared by the packaging tests (sourced): skipping, a scratch directory
# removed on every way out, and vexbench in a private tmux server.
# A test prints each check with PASS or FAIL and exits 0 (all passed),
# 1 (a check failed) or 77 (skipped, with the reason).

failures=0
pass() { echo "PASS: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    echo "SKIP: $*"
    exit 77
}
# check WHAT COMMAND...: PASS or FAIL by the command's status.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
    if ((failures)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# need_tools TOOL...: skips the test when one of them is missing.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            skip "$tool is missing on this machine (scripts/install-deps.sh installs it)"
    done
}

# The scratch directory and the tmux server go whatever happens; the tmux
# server first, so that no program of the test still runs in the scratch
# directory while it is removed.
scratch=
tmux_socket=
cleanup() {
    if [ -n "$tmux_socket" ]; then
        tmux_cmd kill-server
        rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_socket"
    fi
    [ -n "$scratch" ] && rm -rf "$scratch"
    return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexbench-$1.XXXXXX")
}

# ---- a station: one program in a private tmux server, 80 x 25 ----

tmux_cmd() { timeout 10 tmux -L "$tmux_socket" -f "$scratch/tmux.conf" "$@" 2>/dev/null; }

# start_in_tmux DIR COMMAND...: runs the command in DIR in a pane; its exit
# status goes to the file $station_status (tmux does not always learn it).
station_status=
start_in_tmux() {
    local dir=$1 word command
    shift
    tmux_socket=vexbench-packaging-$$
    station_status=$scratch/station-status
    rm -f "$station_status"
    printf 'set -g remain-on-exit on\nset -g status off\nset -g escape-time 0\n' >"$scratch/tmux.conf"
    command=exec
    for word in sh -c '"$@"; echo $? >"$0"' "$station_status" "$@"; do
        printf -v command '%s %q' "$command" "$word"
    done
    tmux_cmd new-session -d -s station -x 80 -y 25 -c "$dir" "$command" </dev/null >/dev/null 2>&1
}
screen_now() { tmux_cmd capture-pane -p -t station; }
press() { tmux_cmd send-keys -t station "$@"; }
pane_dead() { [ "$(tmux_cmd display-message -p -t station '#{pane_dead}')" = 1 ]; }
show_screen() {
    echo "---- screen ----"
    screen_now | sed 's/^/|/'
}

# text_at ROW COLUMN TEXT: the text stands there now (rows from 0).
text_at() {
    local line
    line=$(screen_now | sed -n "$(($1 + 1))p")
    printf -v line '%-*s' $(($2 + ${#3})) "$line"
    [ "${line:$2:${#3}}" = "$3" ]
}
at_main_menu() { text_at 22 10 "Please select an item: " && text_at 19 10 "X   Exit to DOS"; }

# wait_for SECONDS CHECK...: true once the check holds; false on timeout or
# when the pane's program has ended without it holding.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ((SECONDS < deadline)); do
        "$@" && return 0
        pane_dead && { "$@"; return; }
        sleep 0.2
    done
    return 1
}

# wait_for_status SECONDS: prints the status the pane's program left, or
# "none" when it has not ended within the time.
program_ended() { [ -s "$station_status" ]; }
wait_for_status() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if program_ended; then
            cat "$station_status"
            return 0
        fi
        sleep 0.2
    done
    echo none
}

# leave_program: X on the main menu, and X again on the exit screen when the
# setup was not saved; the program must end with status 0.
at_exit_screen() { text_at 14 10 "X.  Exit to DOS and DO NOT save"; }
exit_screen_or_ended() { at_exit_screen || program_ended; }
leave_program() {
    press X
    wait_for 10 exit_screen_or_ended
    at_exit_screen && press X
    local status
    status=$(wait_for_status 20)
    if [ "$status" = 0 ]; then
        pass "X leaves the program with status 0"
    else
        fail "X leaves the program with status 0 (status: $status)"
        show_screen
    fi
}

# ---- the Debian packages ----

# make_packages BUILD-DIR OUT-DIR: cpack -G DEB of the build tree into
# OUT-DIR; debs: the packages it made. False (with cpack's output) when it
# fails or makes none.
debs=()
make_packages() {
    local build=$1 out=$2
    if ! (cd "$build" && cpack -G DEB -B "$out") >"$out.log" 2>&1; then
        fail "cpack -G DEB makes the packages"
        cat "$out.log"
        return 1
    fi
    debs=("$out"/*.deb)
    if [ ! -f "${debs[0]}" ]; then
        fail "cpack -G DEB makes packages (none made)"
        cat "$out.log"
        return 1
    fi
    pass "cpack -G DEB makes $(cd "$out" && echo *.deb)"
}
