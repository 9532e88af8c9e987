#!/usr/bin/env bash
# The manual pages: each formats without a single warning of groff, names its
# program in its NAME section as whatis and apropos read it, carries the
# project's version in its title line, and describes every long option that
# its program's --help names (a page that has fallen behind its program).
# Usage: tests/packaging/manual-pages.sh VERSION PAGE[=PROGRAM]...
#   PROGRAM: the built program whose --help the page must cover.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packaging-lib.sh"
version=$1
shift

need_tools groff

for entry in "$@"; do
    page=${entry%%=*}
    program=
    [ "$entry" != "$page" ] && program=${entry#*=}
    name=$(basename "$page" .1)
    if [ ! -s "$page" ]; then
        fail "$name.1 exists"
        continue
    fi

    # -ww: every warning; -z: format, but print nothing of the page.
    warnings=$(groff -ww -z -man "$page" 2>&1)
    if [ -z "$warnings" ]; then
        pass "$name.1 formats without warnings"
    else
        fail "$name.1 formats without warnings:"
        printf '%s\n' "$warnings"
    fi

    # .TH NAME 1 DATE "vexbench VERSION" ...
    title=$(grep -m 1 '^\.TH ' "$page")
    expected_name=$(tr '[:lower:]' '[:upper:]' <<<"$name")
    check "$name.1 is titled $expected_name in section 1" \
        grep -Eq "^\.TH $expected_name 1( |$)" <<<"$title"
    check "$name.1 carries the version $version (${title})" grep -Fq "\"vexbench $version\"" <<<"$title"

    if command -v lexgrog >/dev/null 2>&1; then
        whatis=$(lexgrog "$page" 2>&1)
        check "$name.1 has a NAME section whatis can read ($whatis)" grep -Fq ": \"$name - " <<<"$whatis"
    fi

    if [ -n "$program" ]; then
        if ! help=$("$program" --help 2>&1); then
            fail "$name --help answers"
            continue
        fi
        # The page's source as plain text: \- is a dash, fonts are dropped.
        text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' "$page")
        missing=
        for option in $(grep -Eo -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
            grep -Fq -- "$option" <<<"$text" || missing+=" $option"
        done
        check "$name.1 describes every long option of $name --help${missing:+ (missing:$missing)}" \
            [ -z "$missing" ]
    fi
done
finish
