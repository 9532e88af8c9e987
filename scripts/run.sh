#!/usr/bin/env bash
# Builds vexbench and starts it in the terminal, working in DIR (default: the
# current directory).  Usage: scripts/run.sh [DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$PWD}
if [ ! -d "$work" ]; then
    echo "scripts/run.sh: no such directory: $work" >&2
    exit 1
fi
"$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DVEXBENCH_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target vexbench >/dev/null
cd "$work"
exec "$top/build/vexbench"
