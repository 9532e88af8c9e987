#!/usr/bin/env bash
# Draws the includes between the modules of src/ (a module is a header with
# its source) and fails when they form a circle or when a module includes
# one of a higher layer. The layers, from the bottom up:
#   0 platform        the operating system's services
#   1 command_line    what the helper programs share at the command line,
#                     the bottom of the helpers: on the platform alone
#   2 console         screens and keys, below everything that draws
#   3 setup
#   4 results         the precise result file
#   5 loads, timed
#   6 database
#   7 shell           the driver and the help viewer, on top of the program
#   7 check, report   the helper programs' own code
#   8 run             the headless runner
#   9 main.cpp and each program's main
# Usage: scripts/check-includes.sh [--draw]   (--draw prints the edges)
set -euo pipefail
cd "$(dirname "$0")/../src"

layer_of() {
    case "$1" in
    platform/*) echo 0 ;;
    helpers/command_line/*) echo 1 ;;
    console/*) echo 2 ;;
    setup/*) echo 3 ;;
    results/*) echo 4 ;;
    loads/* | timed/*) echo 5 ;;
    database/*) echo 6 ;;
    shell/* | helpers/check/* | helpers/report/*) echo 7 ;;
    helpers/run/*) echo 8 ;;
    main | */*_main) echo 9 ;;
    *) echo "unknown" ;;
    esac
}

edges=()
faults=0
while IFS= read -r -d '' file; do
    from=${file#./}
    from=${from%.*}
    while IFS= read -r included; do
        to=${included%.*}
        [ "$to" = "$from" ] && continue
        edges+=("$from $to")
        from_layer=$(layer_of "$from")
        to_layer=$(layer_of "$to")
        if [ "$from_layer" = unknown ] || [ "$to_layer" = unknown ]; then
            echo "check-includes: no layer for ${from} or ${to}: add it to this script" >&2
            faults=1
        elif ((to_layer > from_layer)); then
            echo "check-includes: $from (layer $from_layer) includes $to (layer $to_layer), a higher layer" >&2
            faults=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "${1:-}" = --draw ]; then
    printf '%s\n' "${edges[@]}" | sort -u
fi
# tsort reports every circle it meets in the drawing.
if ! printf '%s\n' "${edges[@]}" | sort -u | tsort >/dev/null 2>/tmp/check-includes.$$; then
    sed 's/^/check-includes: /' /tmp/check-includes.$$ >&2
    faults=1
fi
rm -f /tmp/check-includes.$$
if ((faults)); then exit 1; fi
echo "check-includes: ${#edges[@]} includes between modules, no circle, none upwards"
