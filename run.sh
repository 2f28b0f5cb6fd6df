#!/usr/bin/env bash
# Builds everything and starts the firmware update tool.
# JOBS (default 6) sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")"

readonly app_target=korvant-fwupdate

scripts/install-deps.sh build run
cmake --preset default
cmake --build --preset default -j "${JOBS:-6}"

app=$(find build/default -type f -name "$app_target" -perm -u+x -print -quit)
if [[ -z $app ]]; then
  echo "Built everything; there is no program '$app_target' to start yet."
  exit 0
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: start $app from a desktop session." >&2
  exit 1
fi
exec "$app" "$@"
