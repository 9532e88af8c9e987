#!/usr/bin/env bash
# scripts/run.sh as a user runs it, in a terminal, with a scratch build
# directory: it builds every program and starts vexbench in the directory it
# is given; after leaving the program, `cmake --install` of that build
# directory must install all that an installation holds.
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
# happens in the pane, before it, on a machine that may be busy.
start_in_tmux "$scratch" env VEXBENCH_BUILD_DIR="$build" "$source/scripts/run.sh" "$work"
if wait_for 1500 text_at 12 10 "Press any key for the main menu."; then
    pass "run.sh builds and starts vexbench, which shows its start banner"
else
    fail "run.sh builds and starts vexbench, which shows its start banner"
    show_screen
    finish
fi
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
    check "share/man/man1/$page.1 is its manual page" cmp -s "$prefix/share/man/man1/$page.1" \
        "$source/doc/man/$page.1"
done
out=$("$prefix/bin/vexbench-report" --version 2>&1)
check "the installed vexbench-report runs (--version: \"$out\")" [ "$out" = "vexbench-report $version" ]
finish
