#!/usr/bin/env bash
# Builds the benchmark programs and vexbench in release mode and runs the
# whole suite: the two loads' steps (local disk and tmpfs, with and without a
# terminal, and on vexbench-run's console), the network speed load in the
# whole program as its user sees it (vexbench in a tmux pane, timed from
# outside), the five TIMED operations against a minimal loop and against fio,
# the data base build and load (1, 2, 4 and 8 stations, each with its lock
# watch), vexbench-check on a 7-level data base, and the screen layer call by
# call. Prints one table (Markdown) and keeps it, with the machine's details,
# in build-bench/bench-results.md.
#
#   scripts/bench.sh [--quick] [DIR]
#
# DIR is where the work files go (default: a fresh directory under
# build-bench, on the disk that holds the source tree); it must be on a local
# disk, not a tmpfs. Everything written there is deleted at the end.
# --quick runs fewer and shorter rounds, for a first look.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quick=0
work_parent=
for arg in "$@"; do
    case "$arg" in
    --quick) quick=1 ;;
    -h | --help)
        sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    -*)
        echo "scripts/bench.sh: unknown option $arg" >&2
        exit 2
        ;;
    *) work_parent=$arg ;;
    esac
done

# The test packages, and fio: the anchor of the TIMED operations.
"$top/scripts/install-deps.sh" bench

build="$top/build-bench"
jobs=$(nproc)
echo "== building the benchmarks (release)"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXBENCH_BENCH=ON -DVEXBENCH_TESTS=OFF \
    -DVEXBENCH_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vexbench loads_bench program_bench timed_operations_bench database_bench \
    check_bench screen_bench run_bench >/dev/null

mkdir -p "${work_parent:-$build}"
work=$(mktemp -d "${work_parent:-$build}/bench-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
fs_type() { findmnt -n -o FSTYPE --target "$1" 2>/dev/null | tail -n 1 | grep . || stat -f -c %T "$1"; }
work_fs=$(fs_type "$work")
if [ "$work_fs" = tmpfs ]; then
    echo "scripts/bench.sh: $work is on a tmpfs; name a directory on a local disk" >&2
    exit 1
fi
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$work"

if ((quick)); then
    loads_args=(--rounds 3 --seconds 0.5)
    program_args=(--rounds 3 --seconds 1)
    timed_args=(--rounds 3 --seconds 0.1)
    database_args=(--rounds 3 --seconds 1 --stations 1,4)
    check_rounds=3
else
    loads_args=(--rounds 7 --seconds 1)
    program_args=(--rounds 11 --seconds 2)
    timed_args=(--rounds 7 --seconds 0.25)
    database_args=(--rounds 5 --seconds 2 --stations 1,2,4,8)
    check_rounds=5
fi

rows="$work/rows.txt"
: >"$rows"
echo "== loads: network speed and hard disk access steps"
"$build/bench/loads_bench" --dir "$work" --shm "$shm" "${loads_args[@]}" | grep '^@row' >>"$rows"
echo "== vexbench-run: the loads' steps on its console"
"$build/bench/run_bench" --dir "$work" --shm "$shm" "${loads_args[@]}" | grep '^@row' >>"$rows"
echo "== the network speed load in the whole program, in a tmux pane, timed from outside"
"$build/bench/program_bench" --program "$build/vexbench" --dir "$shm" --dir "$work" "${program_args[@]}" |
    grep '^@row' >>"$rows"
echo "== TIMED operations on a 64 Mbytes file, against fio"
"$build/bench/timed_operations_bench" --dir "$work" "${timed_args[@]}" | grep '^@row' >>"$rows"
echo "== data base build (5 and 7 levels) and load (${database_args[-1]} stations)"
"$build/bench/database_bench" --dir "$work" "${database_args[@]}" | grep '^@row' >>"$rows"
echo "== vexbench-check on a 7-level data base"
"$build/bench/check_bench" 7 "$check_rounds" "$work" | grep '^@row' >>"$rows"

echo "== screen layer, call by call"
"$build/bench/screen_bench" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk -F, '
    BEGIN {
        label["disk_count_line"] = "disk load count line drawn at a look, to the in-memory console"
        label["network_count_line"] = "network load count line drawn at a look, to the in-memory console"
        label["count_line_alone"] = "count line put together, not written"
        label["grid_write"] = "15 characters into the 80 x 25 grid"
        label["live_line_step"] = "a step with its live line: marked stale, then the ESC poll"
        label["esc_poll"] = "ESC poll of the in-memory console"
        label["recorded_load_step"] = "what the precise results add to a load step (clock, histogram, interval)"
        label["recorded_transfer"] = "what the precise results add to a TIMED transfer (cycle clock, histogram)"
    }
    $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        printf "@row|screen layer per call (warm caches): %s|-|ns|%s||||||\n", label[name], $3
    }' >>"$rows"

result="$build/bench-results.md"
{
    echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores" \
        "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), Linux $(uname -r)."
    echo "Work files: $work_fs (local disk) and $(fs_type "$shm") ($shm); $(fio --version 2>/dev/null || echo 'no fio')."
    echo
    # program and anchor are medians over the rounds; ratio is the median of the
    # rounds' program / anchor ratios in operations per second, with the lowest
    # and highest round in brackets.
    awk -F'|' '
        function number(v, unit) {
            if (v == "") return ""
            if (v >= 1000) return sprintf("%.0f %s", v, unit)
            if (v >= 10) return sprintf("%.1f %s", v, unit)
            return sprintf("%.3f %s", v, unit)
        }
        function met(value, target,   op, bound) {
            if (target == "" || value == "") return ""
            op = target; sub(/[0-9.]+$/, "", op)
            bound = substr(target, length(op) + 1) + 0
            value += 0
            if (op == ">=") return value >= bound ? "yes" : "**no**"
            if (op == "<=") return value <= bound ? "yes" : "**no**"
            if (op == "<") return value < bound ? "yes" : "**no**"
            if (op == ">") return value > bound ? "yes" : "**no**"
            return "?"
        }
        BEGIN {
            print "| hot path | file system | program | anchor | ratio (low-high) | target | met |"
            print "|---|---|---:|---:|---:|---|---|"
        }
        $1 == "@row" {
            if ($8 == "") {
                printf "| %s | %s | %s | | | %s | %s |\n", $2, $3, number($5, $4), $11, met($5, $11)
            } else {
                printf "| %s | %s | %s | %s (%s) | %.3f (%.3f-%.3f) | %s | %s |\n", $2, $3,
                    number($5, $4), number($6, $4), $7, $8, $9, $10, $11, met($8, $11)
            }
        }' "$rows"
} >"$result"
echo
cat "$result"
