#!/usr/bin/env bash
# Renders the window's status screens to docs/screens/*.png from simulated setups, drawn by
# the real Qt window on the offscreen platform.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/default}"
cmake --build "$build" --target render-screens -j6 >/dev/null
mkdir -p "$root/docs/screens"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$build/app/linux/render-screens" "$root/docs/screens" 2> >(grep -v propagateSizeHints >&2)
