#!/bin/sh
# Runs one Windows program under wine for CTest and the test discovery:
#
#   scripts/wine-run.sh WINE PROGRAM.exe [ARGUMENTS...]
#
# Wine's own loader sometimes dies of SIGSEGV while a process exits, after the program has
# finished (about one run in a thousand on a busy machine: a crash in wine's Unix side, in a
# thread the program never made). Its exit status is then 139, which no Windows program's own
# failure gives under wine: an access violation in the program ends it with 0xC0000005, seen
# here as 5. Such a run is made once more, and says so. Any other status, and a second 139,
# stand as they are.
#
# A test's output goes straight through, so that a test that hangs and is killed still shows
# what it printed. The test discovery's listing is held back until the run has ended, so that
# a repeated run never lists a test twice.
set -u
wine=$1
shift

listing=0
for argument in "$@"; do
    [ "$argument" = "--gtest_list_tests" ] && listing=1
done

run() {
    if [ "$listing" -eq 1 ]; then
        "$wine" "$@" >"$output" 2>&1
    else
        "$wine" "$@"
    fi
}

output=""
if [ "$listing" -eq 1 ]; then
    output=$(mktemp) || exit 1
    trap 'rm -f "$output"' EXIT
fi

run "$@"
status=$?
if [ "$status" -eq 139 ]; then
    echo "wine-run: wine died of SIGSEGV after $1 (status 139); running it once more" >&2
    run "$@"
    status=$?
fi
[ "$listing" -eq 1 ] && cat "$output"
exit "$status"
