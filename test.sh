#!/usr/bin/env bash
# Builds the tool and its tests and runs every test.
#
#   ./test.sh                      # the default preset (Linux, debug)
#   ./test.sh --preset sanitize    # the same tests with AddressSanitizer and UBSan
#   ./test.sh -- -R Transport      # further arguments go to ctest
#
# The default preset also cross-builds the Windows program and runs its tests under wine
# (scripts/windows-tests.sh); FWTOOL_SKIP_WINDOWS=1 leaves that out. It ends with the count of
# skipped tests and their reasons; FWTOOL_FAIL_ON_SKIP=1 fails the run when any test skipped.
# JOBS (default 6) sets the parallel build and test jobs.
set -euo pipefail
cd "$(dirname "$0")"

preset=default
if [[ ${1:-} == --preset ]]; then
  preset=${2:?--preset needs a name}
  shift 2
fi
[[ ${1:-} == -- ]] && shift
jobs=${JOBS:-6}

scripts/install-deps.sh build test
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"

# Window tests need a display: without one, run the tests on a virtual one. The results also
# go to a JUnit file, from which the skipped tests are named at the end.
results="$PWD/build/$preset/test-results.xml"
rm -f "$results"
run=(ctest --preset "$preset" -j "$jobs" --output-junit "$results" "$@")
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "${run[@]}")
fi
status=0
"${run[@]}" || status=$?

windows_results=
if [[ $status -eq 0 && $preset == default && $# -eq 0 && ${FWTOOL_SKIP_WINDOWS:-0} != 1 ]]; then
  windows_results="$PWD/build/windows/test-results.xml"
  scripts/windows-tests.sh || status=$?
fi

# A skip is not a pass: each part's skipped tests, with the reasons they gave.
echo "--- Linux tests ($preset)"
scripts/skip-report.sh "$results" || [[ $status -ne 0 ]] || status=1
if [[ -n $windows_results ]]; then
  echo "--- Windows tests (under wine)"
  scripts/skip-report.sh "$windows_results" || [[ $status -ne 0 ]] || status=1
fi
exit "$status"
