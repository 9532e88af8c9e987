#!/usr/bin/env bash
# scripts/run.sh as a user runs it, in a terminal, with a scratch build
# directory: it builds every program, showing the build's progress, and
# starts vexbench in the directory it is given; after leaving the program,
# `cmake --install` of that build directory must install all that an
# installation holds, and nothing else. Run again with a directory that does
# not exist yet, run.sh makes it, says so, and starts vexbench there.
# Usage: tests/packaging/run-then-install.sh SOURCE-DIR VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packaging-lib.sh"
source=$1 version=$2

need_tools tmux cmake
make_scratch run
build=$scratch/build
work=$scratch/work
prefix=$scratch/prefix
mkdir "$work"
# A setup file of its own shows on the main menu that the program works in
# the directory given to run.sh, not in the one run.sh was started from.
printf '%s\r\n' Tester "run.sh station" "" "1MB  512  4K  16K" "100K" "5 levels" TMPXXXXX \
    VEXBENCH.IDX VEXBENCH.DAT VEXBENCH.TXT VEXBENCH.CSV No >"$work/VEXBENCH.ARG"

# No argument for the program: the start banner comes first. The build
# happens in the pane, before it, on a machine that may be busy; while it
# waits, the test notes whether the pane showed make's progress ("[ 42%]").
progress_seen=no
banner_shown() {
    [ $progress_seen = yes ] || { screen_now | grep -Eq '^\[ *[0-9]+%\] ' && progress_seen=yes; }
    text_at 12 10 "Press any key for the main menu."
}
start_in_tmux "$scratch" env VEXBENCH_BUILD_DIR="$build" "$source/scripts/run.sh" "$work"
if wait_for 1500 banner_shown; then
    pass "run.sh builds and starts vexbench, which shows its start banner"
else
    fail "run.sh builds and starts vexbench, which shows its start banner"
    show_screen
    finish
fi
check "the terminal showed the build's progress while it built" [ $progress_seen = yes ]
press Space
if wait_for 20 at_main_menu; then
    pass "a key leads from the banner to the main menu"
else
    fail "a key leads from the banner to the main menu"
    show_screen
    finish
fi
check "the program works in the directory given to run.sh" text_at 3 10 "LAN name: run.sh station"
leave_program
# The program gone, the terminal shows again what run.sh wrote before it
# (long lines joined as they were written, with what scrolled away).
written_lines() { tmux_cmd capture-pane -p -J -S - -t station | sed "s/ *$//"; }
check "run.sh said when the build was done" eval 'written_lines | grep -Eq "^scripts/run.sh: built in [0-9]+ s"'

# ---- a directory that does not exist yet ----
tmux_cmd kill-server
new_work=$scratch/new/work
start_in_tmux "$scratch" env VEXBENCH_BUILD_DIR="$build" "$source/scripts/run.sh" "$new_work"
if wait_for 300 text_at 12 10 "Press any key for the main menu."; then
    pass "run.sh with a directory that does not exist starts vexbench"
    press Space
    wait_for 20 at_main_menu && leave_program
    if written_lines | grep -Fxq "scripts/run.sh: making the directory $new_work"; then
        pass "run.sh said that it made the directory"
    else
        fail "run.sh said that it made the directory; the terminal shows:"
        written_lines
    fi
else
    fail "run.sh with a directory that does not exist starts vexbench"
    show_screen
fi
check "run.sh made the directory" [ -d "$new_work" ]

# ---- cmake --install of the build directory run.sh made ----
check "run.sh built in VEXBENCH_BUILD_DIR" [ -x "$build/vexbench" ]
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    pass "cmake --install of run.sh's build directory"
else
    fail "cmake --install of run.sh's build directory"
    cat "$scratch/install.log"
    finish
fi
for program in vexbench vexbench-check vexbench-report vexbench-run; do
    check "bin/$program is installed" [ -x "$prefix/bin/$program" ]
done
check "share/vexbench/VEXBENCH.HLP is the help text" cmp -s "$prefix/share/vexbench/VEXBENCH.HLP" \
    "$source/doc/VEXBENCH.HLP"
check "share/vexbench/vexbench-record.schema.json is the record schema" \
    cmp -s "$prefix/share/vexbench/vexbench-record.schema.json" "$source/doc/vexbench-record.schema.json"
for page in vexbench vexbench-check vexbench-report vexbench-run; do
    check "share/man/man1/$page.1.gz is its manual page" cmp -s <(gzip -dc "$prefix/share/man/man1/$page.1.gz") \
        "$source/doc/man/$page.1"
done
# What only the Debian packages hold (a second vexbench-run, the copyright
# file and changelog) stays out of an installation.
check "the installation holds those files and nothing else" diff <(cd "$prefix" && find . ! -type d | sort) - <<EOF
./bin/vexbench
./bin/vexbench-check
./bin/vexbench-report
./bin/vexbench-run
./share/man/man1/vexbench-check.1.gz
./share/man/man1/vexbench-report.1.gz
./share/man/man1/vexbench-run.1.gz
./share/man/man1/vexbench.1.gz
./share/vexbench/VEXBENCH.HLP
./share/vexbench/vexbench-record.schema.json
EOF
out=$("$prefix/bin/vexbench-report" --version 2>&1)
check "the installed vexbench-report runs (--version: \"$out\")" [ "$out" = "vexbench-report $version" ]
finish
