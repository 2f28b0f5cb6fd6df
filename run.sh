#!/usr/bin/env bash
# Builds everything and starts the demo: the tool's window on simulated devices.
# JOBS (default 6) sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh build run
cmake --preset default
cmake --build --preset default -j "${JOBS:-6}"

app=build/default/app/demo/korvant-fwupdate-demo
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: start $app from a desktop session." >&2
  exit 1
fi
exec "$app" "$@"
