#!/usr/bin/env bash
# Builds and runs every test: a release build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, warnings as errors in both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
status=0
for variant in release sanitize; do
    dir="$top/build-test-$variant"
    flags=(-DCMAKE_BUILD_TYPE=Release -DVEXBENCH_WERROR=ON)
    [ "$variant" = sanitize ] && flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXBENCH_WERROR=ON -DVEXBENCH_SANITIZE=ON)
    echo "== $variant build"
    cmake -S "$top" -B "$dir" "${flags[@]}" >/dev/null
    cmake --build "$dir" -j"$jobs"
    echo "== $variant tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$dir" -j"$jobs" --output-on-failure || status=1
done
exit $status
