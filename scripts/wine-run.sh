#!/bin/sh
# Runs one Windows program under wine for CTest and the test discovery:
#
#   scripts/wine-run.sh WINE PROGRAM.exe [ARGUMENTS...]
#
# Wine's own loader sometimes dies of SIGSEGV while a process exits, after the program has
# finished (about one run in a thousand on a busy machine: a crash in wine's Unix side, in a
# thread the program never made). Its exit status is then 139, which no Windows program's own
# failure gives under wine: an access violation in the program ends it with 0xC0000005, seen
# here as 5. Such a run is made once more, and says so; its first output is dropped, so the
# discovery never lists a test twice. Any other status, and a second 139, stand as they are.
set -u
wine=$1
shift
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT

"$wine" "$@" >"$output" 2>&1
status=$?
if [ "$status" -eq 139 ]; then
    echo "wine-run: wine died of SIGSEGV after $1 (status 139); running it once more" >&2
    "$wine" "$@" >"$output" 2>&1
    status=$?
fi
cat "$output"
exit "$status"
