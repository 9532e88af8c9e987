#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting
# from its seeds in tests/fuzz/corpus/<target>. Fails when any target finds a
# crash, a sanitizer report, a leak, a hang or a broken check; the input that
# did it is kept in the build directory.
#   Usage: scripts/fuzz.sh [SECONDS]   (per target, default 20)
# The build directory is build-fuzz, or $VEXBENCH_FUZZ_BUILD.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
"$top/scripts/install-deps.sh"
build=${VEXBENCH_FUZZ_BUILD:-$top/build-fuzz}
jobs=$(nproc)
((jobs >= 2)) || jobs=2

# The longest input each target is given: whole setup and help files, an
# index file of up to 64 nodes, size texts of a setup value, a result file
# of a dozen reports or precise records.
targets=(fuzz_setup_file:8192 fuzz_sizes:256 fuzz_normalize:2048 fuzz_help:8192 fuzz_data_base:16640
         fuzz_report:16384)

echo "== fuzz build"
cmake -S "$top/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]%%:*}"

passed=0
failed=()
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    max_len=${entry##*:}
    # New inputs and any failing input go to the build directory, never
    # into the seeds kept with the sources.
    work="$build/runs/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    echo "== fuzz $target for $seconds s"
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$top/tests/fuzz/corpus/$target" \
        >"$work/log" 2>&1; then
        passed=$((passed + 1))
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
        echo "   ${runs:-?} inputs, no failure"
    else
        failed+=("$target")
        tail -n 40 "$work/log" >&2
        echo "   FAILED: the input is kept in $work (log: $work/log)" >&2
    fi
done
echo "fuzz: $passed passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
