#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from the build tree
# the test runs in, unpacked, and its programs run from where it put them.
# The packaged vexbench, started in an empty directory, must find the help
# text the package installed beside it (../share/vexbench from its bin).
# Usage: tests/packaging/deb.sh BUILD-DIR SOURCE-DIR VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packaging-lib.sh"
build=$1 source=$2 version=$3

need_tools tmux cpack dpkg-deb dpkg-shlibdeps
make_scratch deb

# ---- the package ----
if ! (cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1; then
    fail "cpack -G DEB makes the package"
    cat "$scratch/cpack.log"
    finish
fi
debs=("$scratch"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack -G DEB makes one package (made: ${debs[*]})"
    finish
fi
deb=${debs[0]}
pass "cpack -G DEB makes $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is vexbench" [ "$(field Package)" = vexbench ]
check "Version is the project's ($version)" [ "$(field Version)" = "$version" ]
depends=$(field Depends)
echo "Depends: $depends"
check "Depends names the ncurses library" grep -Eq '(^|[ ,])libncurses(w)?[0-9]' <<<"$depends"
check "Depends names the C library" grep -Eq '(^|[ ,])libc6( |,|$)' <<<"$depends"
for name in Maintainer Section Description; do
    check "$name is given" [ -n "$(field "$name")" ]
done
check "the description has a long part below its summary" [ "$(field Description | wc -l)" -gt 1 ]

# Only the programs, the help text, the record schema and the manual pages,
# all under /usr.
unexpected=$(dpkg-deb -c "$deb" | awk '{print $NF}' |
    grep -Ev '^\./$|^\./usr/(|bin/|bin/vexbench(-check|-report|-run)?|share/|share/vexbench/|share/vexbench/VEXBENCH\.HLP|share/vexbench/vexbench-record\.schema\.json|share/man/|share/man/man1/|share/man/man1/vexbench(-check|-report|-run)?\.1)$')
check "the package holds nothing else${unexpected:+ (it holds: $unexpected)}" [ -z "$unexpected" ]

# ---- unpacked ----
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in vexbench vexbench-check vexbench-report vexbench-run; do
    check "/usr/bin/$program is a program" [ -x "$root/usr/bin/$program" ]
done
check "/usr/share/vexbench/VEXBENCH.HLP is the help text" cmp -s "$root/usr/share/vexbench/VEXBENCH.HLP" \
    "$source/doc/VEXBENCH.HLP"
check "/usr/share/vexbench/vexbench-record.schema.json is the record schema" \
    cmp -s "$root/usr/share/vexbench/vexbench-record.schema.json" "$source/doc/vexbench-record.schema.json"
for page in vexbench vexbench-check vexbench-report vexbench-run; do
    check "/usr/share/man/man1/$page.1 is its manual page" cmp -s "$root/usr/share/man/man1/$page.1" \
        "$source/doc/man/$page.1"
done

for program in vexbench-check vexbench-report vexbench-run; do
    out=$("$root/usr/bin/$program" --version 2>&1)
    status=$?
    answered=no
    [ "$out" = "$program $version" ] && [ $status -eq 0 ] && answered=yes
    check "$program --version prints \"$program $version\" and exits 0 (printed \"$out\", status $status)" \
        [ $answered = yes ]
done

# The packaged vexbench in an empty directory: D shows the help text
# installed with it. A line only this copy holds proves which copy it is.
marker="HELP TEXT OF THE UNPACKED PACKAGE $$"
help=$root/usr/share/vexbench/VEXBENCH.HLP
{ printf '%s\r\n' "$marker"; cat "$help"; } >"$help.new" && mv "$help.new" "$help"
first_line=$(head -n 1 "$source/doc/VEXBENCH.HLP" | tr -d '\r')
mkdir "$scratch/work"
start_in_tmux "$scratch/work" "$root/usr/bin/vexbench" x
if ! wait_for 20 at_main_menu; then
    fail "the packaged vexbench shows its main menu"
    show_screen
    finish
fi
pass "the packaged vexbench shows its main menu"
press D
if wait_for 10 text_at 4 10 "$marker"; then
    pass "D shows the help text installed in usr/share/vexbench"
else
    fail "D shows the help text installed in usr/share/vexbench"
    show_screen
fi
check "the help text goes on with its first line" text_at 5 10 "$first_line"
check "the first page asks for the next" text_at 23 7 "==> Press any key for next page."
# Through all pages back to the main menu; a key too many is ignored there.
for ((presses = 0; presses < 200; presses++)); do
    at_main_menu && break
    press Space
    sleep 0.05
done
if wait_for 10 at_main_menu; then
    pass "the last page of the help returns to the main menu"
    leave_program
else
    fail "the last page of the help returns to the main menu"
    show_screen
fi
check "the program left nothing in its working directory" [ -z "$(ls -A "$scratch/work")" ]
finish
