#!/usr/bin/env bash
# Builds vexbench and its helper programs (vexbench-check, vexbench-report,
# vexbench-run) and starts vexbench in the terminal, working in DIR (default:
# the current directory), which is made when it does not exist yet. Every
# program is built, so that `cmake --install` of the build directory works
# afterwards. The build's progress shows as it goes: on a terminal one line
# redrawn in place, elsewhere make's own lines.
# The build directory is the source tree's build/, or the one that
# VEXBENCH_BUILD_DIR names (a test uses a scratch one).
# Usage: [VEXBENCH_BUILD_DIR=DIR] scripts/run.sh [DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXBENCH_BUILD_DIR:-$top/build}
# The program is started from DIR: a relative build directory is the caller's.
[[ $build = /* ]] || build=$PWD/$build
work=${1:-$PWD}
say() { echo "scripts/run.sh: $*"; }

if [ -e "$work" ] && [ ! -d "$work" ]; then
    say "not a directory: $work" >&2
    exit 1
fi
if [ ! -e "$work" ]; then
    say "making the directory $work"
    if ! mkdir -p -- "$work"; then
        say "cannot make the directory $work" >&2
        exit 1
    fi
fi

"$top/scripts/install-deps.sh" build

# The configuration says nothing unless it fails.
say "configuring the build in $build"
if ! log=$(cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXBENCH_TESTS=OFF 2>&1); then
    printf '%s\n' "$log" >&2
    say "the configuration failed" >&2
    exit 1
fi

# show_progress: make's progress lines ("[ 42%] Building ...") on one line
# redrawn in place, cut to the terminal's width; every other line (a
# warning, an error) printed whole below it.
show_progress() {
    local line width shown=no
    width=$(stty size </dev/tty 2>/dev/null | cut -d' ' -f2)
    [[ $width =~ ^[1-9][0-9]*$ ]] || width=80
    while IFS= read -r line; do
        if [[ $line =~ ^\[\ *[0-9]+%\]|^(Scanning|Consolidate)\  ]]; then
            printf '\r\033[K%s' "${line:0:width-1}"
            shown=yes
        else
            [ $shown = yes ] && printf '\r\033[K'
            printf '%s\n' "$line"
            shown=no
        fi
    done
    [ $shown = yes ] && printf '\n'
    return 0
}

say "building vexbench (the first build takes a while)"
started=$SECONDS
# CMake's own CMAKE_BUILD_PARALLEL_LEVEL, when set, limits the build's jobs.
build_command=(cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
    --target vexbench vexbench-check vexbench-report vexbench-run)
if [ -t 1 ]; then
    built() { "${build_command[@]}" 2>&1 | show_progress; }
else
    built() { "${build_command[@]}"; }
fi
if ! built; then
    say "the build failed" >&2
    exit 1
fi
say "built in $((SECONDS - started)) s; starting vexbench in $work"
cd "$work"
exec "$build/vexbench"
