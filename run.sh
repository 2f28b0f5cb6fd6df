#!/usr/bin/env bash
# Builds the programs (the tool, the command-line program and their demos, not the tests)
# and starts the demo: the tool's window on simulated devices. Without a display it builds
# and stops. JOBS (default 6) sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh build run
# The tests are left out (./test.sh turns them on again in the same build folder), so that
# nothing they alone need is installed or built here.
cmake --preset default -DFWTOOL_BUILD_TESTS=OFF
cmake --build --preset default -j "${JOBS:-6}"

app=build/default/app/demo/korvant-fwupdate-demo
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "Built. No display here: start $app from a desktop session."
  exit 0
fi
exec "$app" "$@"
