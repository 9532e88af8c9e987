#!/usr/bin/env bash
# Builds vexbench and its helper programs (vexbench-check, vexbench-report)
# and starts vexbench in the terminal, working in DIR (default: the current
# directory). Every program is built, so that `cmake --install` of the build
# directory works afterwards.
# The build directory is the source tree's build/, or the one that
# VEXBENCH_BUILD_DIR names (a test uses a scratch one).
# Usage: [VEXBENCH_BUILD_DIR=DIR] scripts/run.sh [DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXBENCH_BUILD_DIR:-$top/build}
# The program is started from DIR: a relative build directory is the caller's.
[[ $build = /* ]] || build=$PWD/$build
work=${1:-$PWD}
if [ ! -d "$work" ]; then
    echo "scripts/run.sh: no such directory: $work" >&2
    exit 1
fi
"$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXBENCH_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vexbench vexbench-check vexbench-report vexbench-run >/dev/null
cd "$work"
exec "$build/vexbench"
