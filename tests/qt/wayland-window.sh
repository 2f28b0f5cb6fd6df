#!/usr/bin/env bash
# The tool's window under a Wayland compositor (weston's headless backend, no display or GPU
# needed): it maps at 480 x 202 logical pixels, cannot be resized, and carries its caption and
# the desktop entry's name; at an output scale of 2 it draws at twice the pixels.
#
#   wayland-window.sh TOOL [SCALE]      exit 77: weston or Qt's Wayland platform is missing
set -euo pipefail
tool=${1:?usage: $0 TOOL [SCALE]}
scale=${2:-1}
caption='Tolvi R9 M.2 SSD Enclosure Tool EN v1.0'
app_id=korvant-fwupdate
wait_steps=200 # of 0.1 s: the compositor and the window may start slowly on a busy host

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v weston >/dev/null || skip "weston is not installed (scripts/install-deps.sh test)"
command -v weston-debug >/dev/null || skip "weston-debug is not installed"
qt_plugins=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit 2>/dev/null)")
[[ -n $qt_plugins && $qt_plugins != . ]] || skip "Qt's Wayland platform (qt6-wayland) is not installed"

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export WAYLAND_DISPLAY=wl-fwtool-test
weston_pid=
tool_pid=
stop() {
  if [[ -n $1 ]]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$tool_pid"
  stop "$weston_pid" # its keyboard and shell clients end with it
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  echo "--- scene graph" >&2
  weston-debug scene-graph >&2 2>/dev/null || true
  echo "--- weston log" >&2
  tail -n 20 "$XDG_RUNTIME_DIR/weston.log" >&2 || true
  echo "--- tool (protocol lines left out)" >&2
  grep -v '^\[' "$XDG_RUNTIME_DIR/tool.log" | tail -n 20 >&2 || true
  exit 1
}

# --use-pixman: without it the headless backend renders nothing; --debug: weston-debug.
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=1024 --height=768 \
  --scale="$scale" --use-pixman --idle-time=0 --debug \
  --log="$XDG_RUNTIME_DIR/weston.log" 2>/dev/null &
weston_pid=$!
for ((i = 0; i < wait_steps; i++)); do
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston did not start"
  sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] || fail "weston opened no socket"

# The tool takes the machine's one-instance lock: CTest runs the tests that start a program
# taking it one at a time (the resource lock fwtool_instance_lock), whatever the machine allows.
WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland "$tool" 2>"$XDG_RUNTIME_DIR/tool.log" &
tool_pid=$!

# The window's view in the compositor's scene graph: its title, app id, and the opaque client
# area in logical output coordinates, "[opaque: (x1, y1) -> (x2, y2)]".
view=
for ((i = 0; i < wait_steps; i++)); do
  graph=$(weston-debug scene-graph 2>/dev/null || true)
  view=$(grep -A3 "top-level window '$caption' of $app_id" <<<"$graph" || true)
  grep -q 'opaque:' <<<"$view" && break
  kill -0 "$tool_pid" 2>/dev/null || fail "the tool ended before its window was mapped"
  sleep 0.1
done
grep -q 'opaque:' <<<"$view" || fail "no mapped window '$caption' of $app_id"
read -r x1 y1 x2 y2 < <(sed -n 's/.*opaque: (\(-*[0-9]*\), \(-*[0-9]*\)) -> (\(-*[0-9]*\), \(-*[0-9]*\)).*/\1 \2 \3 \4/p' <<<"$view" | head -n 1)
[[ $((x2 - x1))x$((y2 - y1)) == 480x202 ]] || fail "client area $((x2 - x1))x$((y2 - y1)), not 480x202"

# What the window asked for: the same minimum and maximum size (not resizable), its title,
# and buffers at the output's scale.
protocol() { grep -q -F -- "$1" "$XDG_RUNTIME_DIR/tool.log" || fail "the tool never sent $1"; }
protocol 'set_min_size(480, 202)'
protocol 'set_max_size(480, 202)'
protocol "set_title(\"$caption\")"
protocol "set_app_id(\"$app_id\")"
protocol "set_buffer_scale($scale)"
echo "window '$caption' ($app_id): 480x202, fixed size, buffer scale $scale"
