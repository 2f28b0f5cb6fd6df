#!/usr/bin/env bash
# Renders the window's status screens to docs/screens/*.png from simulated setups, drawn by
# the real Qt window on the offscreen platform; and the update-required screen once more at a
# desktop scale of 2 (screen3-update-required@2x.png).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/default}"
cmake --build "$build" --target render-screens -j6 >/dev/null
mkdir -p "$root/docs/screens"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
render() {
  QT_QPA_PLATFORM=offscreen "$build/app/linux/render-screens" "$@" 2> >(grep -v propagateSizeHints >&2)
}
render "$root/docs/screens"
scaled="$(mktemp -d)"
trap 'rm -rf "$scaled"' EXIT
QT_SCALE_FACTOR=2 render "$scaled" >/dev/null
cp "$scaled/screen3-update-required.png" "$root/docs/screens/screen3-update-required@2x.png"
echo "$root/docs/screens/screen3-update-required@2x.png"
