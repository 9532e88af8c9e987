#!/usr/bin/env bash
# Builds and runs every test: a release build with g++, an AddressSanitizer +
# UndefinedBehaviorSanitizer build with g++ and a release build with clang++,
# warnings as errors in all three; then the formatting check and the fuzz
# targets. Each build uses every core; the tests of a build run in parallel
# too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)
((jobs >= 2)) || jobs=2
status=0
failed=()

echo "== format"
if ! "$top/scripts/check-format.sh"; then
    status=1
    failed+=("format")
fi

for variant in release sanitize clang; do
    dir="$top/build-test-$variant"
    case "$variant" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release -DVEXBENCH_SANITIZE=OFF -DCMAKE_CXX_COMPILER=g++) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXBENCH_SANITIZE=ON -DCMAKE_CXX_COMPILER=g++) ;;
    clang) flags=(-DCMAKE_BUILD_TYPE=Release -DVEXBENCH_SANITIZE=OFF -DCMAKE_CXX_COMPILER=clang++) ;;
    esac
    echo "== $variant build"
    cmake -S "$top" -B "$dir" -DVEXBENCH_TESTS=ON -DVEXBENCH_WERROR=ON "${flags[@]}" >/dev/null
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
    echo "== all tests passed (g++ release and sanitizer builds, clang++ release build, format, fuzz)"
fi
exit $status
