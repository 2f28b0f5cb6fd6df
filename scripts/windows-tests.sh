#!/usr/bin/env bash
# The Windows build on this machine: cross-builds the program and every test with mingw-w64
# (CMake preset "windows"), runs the test suite under wine with CTest, then a smoke test of the
# window under Xvfb.
#
#   scripts/windows-tests.sh [--no-install] [--no-smoke] [--pictures DIR]
#
#   --no-install     do not install missing packages (the default: scripts/install-deps.sh windows)
#   --no-smoke       build and run the tests only
#   --pictures DIR   also save pictures of the window with its frame: DIR/windows-window.png
#                    (the program, no enclosure) and DIR/windows-window-demo.png (the demo,
#                    a simulated enclosure that needs the update)
#
# The smoke test runs the program, which finds no disk under wine, and the demo, the same
# window over simulated enclosures, through a whole update.
#
# Wine runs in a prefix of the build's own (build/windows/wine-prefix). Its server is started
# before the tests with its output away from CTest's pipes, and stopped at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/windows"
JOBS="${JOBS:-6}"
TIMEOUT=120  # seconds for any one wine program
CAPTION="Tolvi R9 M.2 SSD Enclosure Tool EN v1.0"

usage() {
    echo "usage: $0 [--no-install] [--no-smoke] [--pictures DIR]" >&2
    exit 2
}
install=1 smoke=1 pictures=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-install) install=0 ;;
        --no-smoke) smoke=0 ;;
        --pictures) [ $# -ge 2 ] || usage; pictures="$(realpath -m "$2")"; shift ;;
        *) usage ;;
    esac
    shift
done

step() { printf '\n== %s\n' "$*"; }

# --- wine --------------------------------------------------------------------------------
export WINEPREFIX="$BUILD/wine-prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

# The first program of a server starts wine's services, which inherit its standard output
# and would keep a reading pipe open: start them here, with their output going nowhere.
start_wine() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true  # 2: already running
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    stop_wine
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Starts Xvfb on a free display and points DISPLAY at it.
start_xvfb() {
    local display_file="$1"
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$display_file" \
        >"$(dirname "$display_file")/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
}

stop_xvfb() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    unset DISPLAY
}

# --- build and tests ---------------------------------------------------------------------
cd "$ROOT"
if [ "$install" -eq 1 ]; then
    scripts/install-deps.sh windows
fi
step "configure (preset windows)"
cmake --preset windows >/dev/null
step "start wine"
start_wine
step "build"
cmake --build --preset windows -j"$JOBS"
step "tests under wine"
# The results also go to a JUnit file, from which ./test.sh names the skipped tests.
ctest --preset windows -j"$JOBS" --timeout "$TIMEOUT" --output-junit "$BUILD/test-results.xml"
stop_wine

step "self-contained program"
imports="$(i686-w64-mingw32-objdump -p "$BUILD/app/win32/fwupdate.exe" | awk '/DLL Name:/ {print toupper($3)}')"
echo "$imports" | tr '\n' ' '; echo
for dll in $imports; do
    case "$dll" in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | SETUPAPI.DLL | MSVCRT.DLL | BCRYPT.DLL) ;;
        *) echo "FAIL: the program needs $dll" >&2; exit 1 ;;
    esac
done

[ "$smoke" -eq 1 ] || exit 0

# --- smoke test under Xvfb ---------------------------------------------------------------
work="$BUILD/smoke"
program="$BUILD/app/win32/fwupdate.exe"
demo="$BUILD/app/win32/fwupdate-demo.exe"
probe() { timeout "$TIMEOUT" wine "$BUILD/tests/win32/window_probe.exe" "$@" </dev/null; }

# Starts a program of the build in the background, its debug output in the log.
launch() {
    local log="$1"
    shift
    WINEDEBUG=-all,+debugstr timeout "$TIMEOUT" wine "$@" </dev/null >"$log" 2>&1 &
    app_pid=$!
}

# Waits for the program and checks that it ended with 0.
finish() {
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || { echo "FAIL: the program ended with $status" >&2; exit 1; }
    echo "ok   the program ended with 0"
}

mkdir -p "$work"
start_xvfb "$work/display"
# The desktop takes its size from the display the server's first program sees.
start_wine

step "smoke test: the program opens on the no-device screen and refreshes on device changes"
launch "$work/program.log" "$program"
probe inspect
window="$(timeout 30 xdotool search --sync --onlyvisible --name "^${CAPTION}\$" | head -n1)"
import -window "$window" "$work/window.png"
echo "picture of the client area: $work/window.png"
probe refresh
probe close
finish
# A program built without the firmware image or its digest says so as it starts.
if grep -q '^FWTOOL_FIRMWARE_IMAGE:FILEPATH=$' "$BUILD/CMakeCache.txt" &&
    grep -q '^FWTOOL_FIRMWARE_SHA256:STRING=$' "$BUILD/CMakeCache.txt"; then
    grep -q 'OutputDebugStringA "This build carries no firmware image' "$work/program.log" ||
        { echo "FAIL: no debug line for the missing firmware image" >&2; exit 1; }
    echo "ok   debug output: the build carries no firmware image"
fi

step "smoke test: a second instance is refused with a box while the first runs"
launch "$work/first.log" "$program"
first_pid="$app_pid"
probe inspect >/dev/null  # the first one's window is up
launch "$work/second.log" "$program"
probe second
finish
app_pid="$first_pid"
probe close
finish

step "smoke test: a whole update over a simulated enclosure"
launch "$work/demo-update.log" "$demo" 1
probe update
finish
grep -q 'OutputDebugStringA "btn_upd Press' "$work/demo-update.log" ||
    { echo "FAIL: no debug line for the update" >&2; exit 1; }
echo "ok   debug output: btn_upd Press"

step "smoke test: two simulated enclosures, the warning box before the window"
launch "$work/demo-multiple.log" "$demo" 2
probe multiple
finish
stop_wine
stop_xvfb

# --- pictures with the frame drawn by wine's own desktop -------------------------------
# Takes a picture of the desktop `name` once the program in it has painted its window.
picture() {
    local file="$1"
    shift
    start_xvfb "$work/display"
    start_wine
    timeout "$TIMEOUT" wine explorer /desktop=fwupdate,560x290 "$@" \
        </dev/null >"$work/picture.log" 2>&1 &
    app_pid=$!
    local desktop
    desktop="$(timeout 30 xdotool search --sync --onlyvisible --name '^fwupdate - Wine desktop$' | head -n1)"
    sleep 3  # until the window inside the desktop has been painted
    import -window "$desktop" "$file"
    echo "picture: $file"
    kill "$app_pid" 2>/dev/null || true
    app_pid=""
    stop_wine
    stop_xvfb
}

if [ -n "$pictures" ]; then
    step "pictures of the window"
    mkdir -p "$pictures"
    picture "$pictures/windows-window.png" "$program"
    picture "$pictures/windows-window-demo.png" "$demo" 1
fi
