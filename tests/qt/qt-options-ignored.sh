#!/usr/bin/env bash
# The window and the demo started with Qt's own options on their command lines: Qt must see
# none of them. Through pkexec the window runs as root, so "-platformpluginpath DIR -platform
# NAME" would load a library from a folder of the caller's choosing into a root process. Each
# program runs on the platform the environment names (offscreen) whatever its command line
# says, and the platform plugin "marker" in PLUGIN_DIR, which says so on standard error when
# it is loaded, never is.
#
#   qt-options-ignored.sh TOOL DEMO PLUGIN_DIR
set -euo pipefail
tool=${1:?usage: $0 TOOL DEMO PLUGIN_DIR}
demo=${2:?usage: $0 TOOL DEMO PLUGIN_DIR}
plugins=${3:?usage: $0 TOOL DEMO PLUGIN_DIR}

work=$(mktemp -d)
tool_pid=
cleanup() {
  if [[ -n $tool_pid ]]; then
    kill "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Qt's own account of the platform it chose ("init_platform called with ...", "Successfully
# loaded Qt platform plugin ..."), on standard error.
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES=qt.qpa.plugin.debug=true
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
loaded='Successfully loaded Qt platform plugin'
started="$loaded \"offscreen\""
chosen='pluginNamesWithArguments "offscreen" platformPluginPath ""'

option_sets=(
  "-platformpluginpath $plugins -platform marker"
  "--platformpluginpath $plugins --platform marker"
  "-platform minimal"
  "-platform doesnotexist"
)

failures=0
fail() {
  echo "FAILED: $1" >&2
  sed 's/^/  | /' "$2" >&2
  failures=$((failures + 1))
}

# What a program's standard error must show: the environment's platform, the marker unloaded;
# `ending` says what went wrong with the run otherwise, if anything.
check_run() {
  local what=$1 log=$2 ending=$3
  if grep -q '^marker platform plugin loaded' "$log"; then
    fail "$what loaded the plugin from the command line's folder" "$log"
  elif ! grep -q -F "$chosen" "$log" || ! grep -q -F "$started" "$log"; then
    fail "$what did not start on the environment's platform" "$log"
  elif [[ -n $ending ]]; then
    fail "$what $ending" "$log"
  else
    echo "ok: $what"
  fi
}

# The window runs until it is closed: its standard error is read until Qt reports a platform
# loaded (or the program ends), and the program must then still be running. The
# pipe stays open until it is stopped, so that it can go on writing.
run_tool() {
  local options=$1 log=$work/tool.log fifo=$work/tool.fifo line
  : >"$log"
  rm -f "$fifo"
  mkfifo "$fifo"
  # shellcheck disable=SC2086 # the option sets are split into words on purpose
  "$tool" $options 2>"$fifo" &
  tool_pid=$!
  exec 3<"$fifo"
  while IFS= read -r line <&3; do
    printf '%s\n' "$line" >>"$log"
    [[ $line == *"$loaded"* ]] && break
  done
  local ending=
  kill -0 "$tool_pid" 2>/dev/null || ending="ended at start"
  check_run "korvant-fwupdate $options" "$log" "$ending"
  kill "$tool_pid" 2>/dev/null || true
  wait "$tool_pid" 2>/dev/null || true
  tool_pid=
  exec 3<&-
}

# The demo ends on the command "quit" from its standard input.
run_demo() {
  local options=$1 log=$work/demo.log status=0
  # shellcheck disable=SC2086
  echo quit | "$demo" $options 2>"$log" || status=$?
  local ending=
  [[ $status -eq 0 ]] || ending="exited with status $status"
  check_run "korvant-fwupdate-demo $options" "$log" "$ending"
}

for options in "${option_sets[@]}"; do
  run_tool "$options"
  run_demo "$options"
done
[[ $failures -eq 0 ]]
