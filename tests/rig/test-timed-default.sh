#!/usr/bin/env bash
# The TIMED Test as an operator first runs it: the program's default setup
# (no setup file in the directory), one station, through every client of
# the rig in turn. It must run to its end, its reports must reach the
# server, and no work file (TMP*) may be left on the server: a client that
# refuses a delete for a while after the close (smbnetfs answers EBUSY until
# the release reaches it) must not leave one behind.
#
#   test-timed-default.sh [glusterfs|smb|sftp]   (default glusterfs)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig_server=${1:-glusterfs}
. "$here/rig-lib.sh"
begin_test 420 "$0" "$@"

timed_complete() { text_stands "$1" 15 10 "Timed test complete.  "; }
complete_or_notice() { timed_complete "$1" || delete_notice_shown "$1"; }
notice_gone() { ! delete_notice_shown "$1"; }
for client in "${rig_clients[@]}"; do
    use_client "$client"
    share=timed-$client
    rm -rf "$(share_of st1)" && mkdir "$(share_of st1)" || {
        fail "$client: cannot make the share $(share_of st1)"
        continue
    }
    name=timed-$client
    start_station "$name" st1 "$(share_of st1)"
    check "$client: st1 shows the main menu" wait_main_menu "$name" 15 || {
        dump_station "$name"
        continue
    }
    press "$name" T
    if check "$client: st1 asks for the type of load" wait_text "$name" 11 10 "Type of network load: " 15; then
        load_type="rig: default setup on $client, st1 alone"
        type_text "$name" "$load_type"
        started=$(now_ms)
        press "$name" Enter
        # A refused delete is named at row 22 and awaits a key, series by series.
        refused=()
        while wait_until 300 complete_or_notice "$name" && delete_notice_shown "$name"; do
            refused+=("$(delete_notice "$name")")
            say "$client: st1 could not delete its work file ${refused[-1]}"
            press "$name" Enter
            wait_until 10 notice_gone "$name" || break
        done
        check "$client: st1 deletes its work file after each series${refused[*]:+ (refused: ${refused[*]})}" \
            test ${#refused[@]} = 0
        if check "$client: st1 runs the TIMED Test to its end" timed_complete "$name"; then
            took=$(($(now_ms) - started))
            say "$client: the TIMED Test took $((took / 1000)).$((took % 1000 / 100)) s"
            echo "TIMED Test, default setup, one station, $client: $((took / 1000)).$((took % 1000 / 100)) s" \
                >>"$rig_logs/figures.txt"
        else
            dump_station "$name"
        fi
        press "$name" Enter
        check "$client: st1 returns to the main menu" wait_main_menu "$name" 15 || dump_station "$name"
    else
        dump_station "$name"
    fi
    check "$client: st1 leaves the program with status 0" exit_station "$name" || dump_station "$name"

    report=$(brick_share)/VEXBENCH.TXT
    report_holds() { grep -qF -- "$2" "$1" 2>/dev/null; }
    check "$client: the text report reaches the server with the load type" \
        report_holds "$report" "Load Type: $load_type"
    check "$client: the text report reaches the server with its table" report_holds "$report" "Total test time    :"
    check "$client: the CSV report reaches the server" test -s "$(brick_share)/VEXBENCH.CSV"
    [ -e "$report" ] && sed 's/^/    | /' "$report" | tr -d '\r'
    left=$(cd "$(brick_share)" 2>/dev/null && ls -d TMP* 2>/dev/null | tr '\n' ' ')
    check "$client: no work file is left on the server${left:+ (left: $left)}" test -z "$left"
    check "$client: no hidden copy of a file is left on the server" nothing_left_in "$(brick_share)"
done
check "no sanitizer report" sanitizer_reports

report_and_exit
