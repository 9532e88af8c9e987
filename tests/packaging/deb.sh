#!/usr/bin/env bash
# The Debian packages as a user gets them: made with cpack from the build
# tree the test runs in, unpacked, and their programs run from where they
# put them. vexbench installs without Open MPI; vexbench-fleet (made where
# the build has the fleet) brings it. The maintainer scripts are run against
# the unpacked tree, so that /usr/bin/vexbench-run is seen to follow the
# packages installed. The packaged vexbench, started in an empty directory,
# must find the help text the package installed beside it.
# Usage: tests/packaging/deb.sh BUILD-DIR SOURCE-DIR VERSION with-fleet|without-fleet
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packaging-lib.sh"
build=$1 source=$2 version=$3 fleet=$4

need_tools tmux cpack dpkg-deb dpkg-shlibdeps update-alternatives
make_scratch deb

# ---- the packages ----
make_packages "$build" "$scratch/package" || finish
expected=(vexbench)
[ "$fleet" = with-fleet ] && expected+=(vexbench-fleet)
made=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
check "cpack -G DEB makes the packages ${expected[*]} (made: $made)" \
    [ "$made" = "$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')" ]
main=$scratch/package/vexbench_${version}_$(dpkg --print-architecture).deb
fleet_deb=$scratch/package/vexbench-fleet_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$main" ]; then
    fail "the package vexbench is $(basename "$main")"
    finish
fi

field() { dpkg-deb -f "$1" "$2"; }
for deb in "${debs[@]}"; do
    package=$(field "$deb" Package)
    check "$package: Version is the project's ($version)" [ "$(field "$deb" Version)" = "$version" ]
    check "$package: Source is vexbench" [ "$(field "$deb" Source)" = vexbench ]
    for name in Maintainer Section Priority Description; do
        check "$package: $name is given" [ -n "$(field "$deb" "$name")" ]
    done
    check "$package: the description has a long part below its summary" \
        [ "$(field "$deb" Description | wc -l)" -gt 1 ]
done

depends=$(field "$main" Depends)
echo "vexbench: Depends: $depends"
check "vexbench: Depends names the ncurses library" grep -Eq '(^|[ ,])libncurses(w)?[0-9]' <<<"$depends"
check "vexbench: Depends names the C library" grep -Eq '(^|[ ,])libc6( |,|$)' <<<"$depends"
check "vexbench: Depends names no MPI" eval '! grep -Eqi "mpi" <<<"$depends"'
if [ -f "$fleet_deb" ]; then
    fleet_depends=$(field "$fleet_deb" Depends)
    echo "vexbench-fleet: Depends: $fleet_depends"
    check "vexbench-fleet: Depends names vexbench (= $version)" \
        grep -Fq "vexbench (= $version)" <<<"$fleet_depends"
    check "vexbench-fleet: Depends names the Open MPI library" \
        grep -Eq '(^|[ ,])libopenmpi[0-9]' <<<"$fleet_depends"
    check "vexbench-fleet: Depends names openmpi-bin (mpirun, orted)" \
        grep -Eq '(^|[ ,])openmpi-bin( |,|$)' <<<"$fleet_depends"
fi

# Only these files, all under /usr; both packages together have no file twice.
contents() { dpkg-deb -c "$1" | awk '{print $NF}' | grep -v '/$'; }
check "vexbench holds its files and nothing else" diff <(contents "$main" | sort) - <<EOF
./usr/bin/vexbench
./usr/bin/vexbench-check
./usr/bin/vexbench-report
./usr/libexec/vexbench/single/vexbench-run
./usr/share/doc/vexbench/changelog.gz
./usr/share/doc/vexbench/copyright
./usr/share/man/man1/vexbench-check.1.gz
./usr/share/man/man1/vexbench-report.1.gz
./usr/share/man/man1/vexbench-run.1.gz
./usr/share/man/man1/vexbench.1.gz
./usr/share/vexbench/VEXBENCH.HLP
./usr/share/vexbench/vexbench-record.schema.json
EOF
if [ -f "$fleet_deb" ]; then
    check "vexbench-fleet holds its files and nothing else" diff <(contents "$fleet_deb" | sort) - <<EOF
./usr/libexec/vexbench/fleet/vexbench-run
./usr/share/doc/vexbench-fleet/changelog.gz
./usr/share/doc/vexbench-fleet/copyright
EOF
fi

# ---- unpacked ----
root=$scratch/root
mkdir -p "$scratch/control"
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -e "$deb" "$scratch/control/$(field "$deb" Package)"
done
for program in vexbench vexbench-check vexbench-report; do
    check "/usr/bin/$program is a program" [ -x "$root/usr/bin/$program" ]
done
check "/usr/share/vexbench/VEXBENCH.HLP is the help text" cmp -s "$root/usr/share/vexbench/VEXBENCH.HLP" \
    "$source/doc/VEXBENCH.HLP"
check "/usr/share/vexbench/vexbench-record.schema.json is the record schema" \
    cmp -s "$root/usr/share/vexbench/vexbench-record.schema.json" "$source/doc/vexbench-record.schema.json"

# gzip -9n: flags without a name (byte 3), no time (bytes 4 to 7), the
# most compression (byte 8: 2).
compressed_as_debian_wants() {
    [ "$(od -An -tu1 -j3 -N6 "$1" | tr -s ' ')" = " 0 0 0 0 0 2" ]
}
for page in vexbench vexbench-check vexbench-report vexbench-run; do
    file=$root/usr/share/man/man1/$page.1.gz
    check "/usr/share/man/man1/$page.1.gz is its manual page" cmp -s <(gzip -dc "$file") "$source/doc/man/$page.1"
    check "$page.1.gz is compressed with gzip -9n" compressed_as_debian_wants "$file"
done
for deb in "${debs[@]}"; do
    package=$(field "$deb" Package)
    doc=$root/usr/share/doc/$package
    check "$package: the copyright file is the project's" cmp -s "$doc/copyright" "$source/doc/debian/copyright"
    check "$package: the copyright file is machine-readable (DEP-5)" \
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
    check "$package: changelog.gz is the project's changelog" cmp -s <(gzip -dc "$doc/changelog.gz") \
        "$source/doc/debian/changelog"
    check "$package: changelog.gz is compressed with gzip -9n" compressed_as_debian_wants "$doc/changelog.gz"
    latest=$(gzip -dc "$doc/changelog.gz" | head -n 1)
    check "$package: the changelog's latest entry is version $version ($latest)" \
        grep -Eq "^vexbench \\($version\\) " <<<"$latest"
done

# version_answers PROGRAM NAME: PROGRAM --version prints "NAME VERSION", status 0.
version_answers() {
    local out status answered=no
    out=$("$1" --version 2>&1)
    status=$?
    [ "$out" = "$2 $version" ] && [ $status -eq 0 ] && answered=yes
    check "$2 --version prints \"$2 $version\" and exits 0 (printed \"$out\", status $status)" \
        [ $answered = yes ]
}
version_answers "$root/usr/bin/vexbench-check" vexbench-check
version_answers "$root/usr/bin/vexbench-report" vexbench-report
single=/usr/libexec/vexbench/single/vexbench-run
fleet_run=/usr/libexec/vexbench/fleet/vexbench-run
version_answers "$root$single" vexbench-run
check "vexbench's vexbench-run needs no Open MPI library" eval '! ldd "$root$single" | grep -qi mpi'
out=$("$root$single" fleet --loads 1 2>&1 </dev/null)
status=$?
check "vexbench's vexbench-run refuses fleet with status 2 (status $status)" [ $status -eq 2 ]
check "vexbench's vexbench-run says it was built without Open MPI ($out)" grep -Fq "built without Open MPI" <<<"$out"
if [ -f "$fleet_deb" ]; then
    check "... and names the package vexbench-fleet" grep -Fq "vexbench-fleet" <<<"$out"
    version_answers "$root$fleet_run" vexbench-run
    check "vexbench-fleet's vexbench-run is built with Open MPI" eval 'ldd "$root$fleet_run" | grep -qi libmpi'
fi

# ---- /usr/bin/vexbench-run through the maintainer scripts ----
# update-alternatives works in the unpacked tree (DPKG_ROOT), as dpkg has it
# for an installation into another root.
mkdir -p "$root/etc/alternatives" "$root/var/lib/dpkg/alternatives" "$root/var/log"
maintainer_script() { # PACKAGE SCRIPT ARGUMENT...
    local package=$1 script=$2
    shift 2
    DPKG_ROOT=$root sh "$scratch/control/$package/$script" "$@" >>"$scratch/scripts.log" 2>&1
}
# run_link_is TARGET: /usr/bin/vexbench-run leads to TARGET (none: is missing).
run_link_is() {
    local link=$root/usr/bin/vexbench-run target
    if [ "$1" = none ]; then
        [ ! -e "$link" ] && [ ! -L "$link" ]
        return
    fi
    [ "$(readlink "$link")" = /etc/alternatives/vexbench-run ] || return 1
    target=$(readlink "$root/etc/alternatives/vexbench-run")
    [ "$target" = "$1" ] && [ -x "$root$target" ]
}
check "vexbench's postinst makes /usr/bin/vexbench-run its own" \
    eval 'maintainer_script vexbench postinst configure && run_link_is $single'
if [ -f "$fleet_deb" ]; then
    check "vexbench-fleet's postinst makes /usr/bin/vexbench-run the fleet's" \
        eval 'maintainer_script vexbench-fleet postinst configure && run_link_is $fleet_run'
    check "vexbench's postinst again (an upgrade) leaves the fleet's" \
        eval 'maintainer_script vexbench postinst configure 1.0 && run_link_is $fleet_run'
    check "vexbench-fleet's prerm on an upgrade leaves the fleet's" \
        eval 'maintainer_script vexbench-fleet prerm upgrade $version && run_link_is $fleet_run'
    check "vexbench-fleet's prerm on removal gives vexbench's back" \
        eval 'maintainer_script vexbench-fleet prerm remove && run_link_is $single'
fi
check "vexbench's prerm on removal removes /usr/bin/vexbench-run" \
    eval 'maintainer_script vexbench prerm remove && run_link_is none'
((failures)) && cat "$scratch/scripts.log"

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
