#!/usr/bin/env bash
# Builds the tool and its tests and runs every test.
#
#   ./test.sh                      # the default preset (Linux, debug)
#   ./test.sh --preset sanitize    # the same tests with AddressSanitizer and UBSan
#   ./test.sh -- -R Transport      # further arguments go to ctest
#
# The default preset also cross-builds the Windows program and runs its tests under wine
# (scripts/windows-tests.sh); FWTOOL_SKIP_WINDOWS=1 leaves that out.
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

# Window tests need a display: without one, run the tests on a virtual one.
run=(ctest --preset "$preset" -j "$jobs" "$@")
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "${run[@]}")
fi
"${run[@]}"

if [[ $preset == default && $# -eq 0 && ${FWTOOL_SKIP_WINDOWS:-0} != 1 ]]; then
  scripts/windows-tests.sh
fi
