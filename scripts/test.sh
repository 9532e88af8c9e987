#!/usr/bin/env bash
# Builds and runs every test: a release build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, warnings as errors in both. Each build
# uses every core; the tests of a build run in parallel too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
((jobs >= 2)) || jobs=2
status=0
failed=()
for variant in release sanitize; do
    dir="$top/build-test-$variant"
    flags=(-DCMAKE_BUILD_TYPE=Release -DVEXBENCH_WERROR=ON -DVEXBENCH_SANITIZE=OFF)
    [ "$variant" = sanitize ] &&
        flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXBENCH_WERROR=ON -DVEXBENCH_SANITIZE=ON)
    echo "== $variant build"
    cmake -S "$top" -B "$dir" -DVEXBENCH_TESTS=ON "${flags[@]}" >/dev/null
    cmake --build "$dir" -j"$jobs"
    echo "== $variant tests"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error; then
        status=1
        failed+=("$variant")
    fi
done
echo "== fuzz"
if ! "$top/scripts/fuzz.sh"; then
    status=1
    failed+=("fuzz")
fi
if ((status)); then
    echo "== tests failed in: ${failed[*]}" >&2
else
    echo "== all tests passed (release and sanitizer builds)"
fi
exit $status
