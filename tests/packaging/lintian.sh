#!/usr/bin/env bash
# Every Debian package that cpack makes of the build tree, checked by
# lintian as Debian checks its own: no error and no warning. The tags of
# lower weight that remain (informational: what a build without
# dpkg-buildflags' hardening leaves) are printed, not counted.
# Usage: tests/packaging/lintian.sh BUILD-DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packaging-lib.sh"
build=$1

need_tools cpack dpkg-deb dpkg-shlibdeps lintian
make_scratch lintian

make_packages "$build" "$scratch/package" || finish
# --display-info: the informational tags too, to be shown; --fail-on none: the
# verdict is read from the tags, and a status other than 0 is lintian's own
# failure. Its advice against running as root goes to the log.
if ! lintian --display-info --fail-on none "${debs[@]}" >"$scratch/tags" 2>"$scratch/lintian.log"; then
    fail "lintian runs on the packages"
    cat "$scratch/lintian.log"
    finish
fi
pass "lintian checked $(cd "$scratch/package" && echo *.deb)"
packages=()
for deb in "${debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    packages+=("$package")
    for kind in E:error W:warning; do
        tags=$(grep "^${kind%%:*}: $package: " "$scratch/tags")
        if [ -z "$tags" ]; then
            pass "lintian finds no ${kind#*:} in $package"
        else
            fail "lintian finds no ${kind#*:} in $package; it finds:"
            printf '%s\n' "$tags"
        fi
    done
    notes=$(grep -Ev '^(E|W): ' "$scratch/tags" | grep -c ": $package: ")
    echo "NOTE: lintian's other tags on $package ($notes):"
    grep -Ev '^(E|W): ' "$scratch/tags" | grep ": $package: " | sed 's/^/    /'
done
# An error or warning not given to one of the packages counts as well.
names=$(IFS='|'; echo "${packages[*]}")
stray=$(grep -E '^(E|W): ' "$scratch/tags" | grep -Ev "^(E|W): ($names): ")
if [ -n "$stray" ]; then
    fail "lintian reports no other error or warning; it reports:"
    printf '%s\n' "$stray"
fi
finish
