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
#                    (the program, no enclosure), DIR/windows-window-demo.png and
#                    DIR/windows-window-demo-192dpi.png (the demo, a simulated enclosure that
#                    needs the update, at 96 and 192 DPI), DIR/windows-box.png and
#                    DIR/windows-box-192dpi.png (the demo's several-devices box at both)
#
# The smoke test runs the program, which finds no disk under wine, and the demo, the same
# window over simulated enclosures, through a whole update; at 96 DPI, then at 192 DPI, where
# the window must be its 96-DPI picture with every pixel doubled.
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

# Wine's own fonts in the prefix's font folder, "MS Sans Serif" (the layout's font) and the
# dialog font among them: this wine does not load them from its data folder (fonts-wine) by
# itself, and its windows would fall back to an outline face.
install_wine_fonts() {
    local folder="$WINEPREFIX/drive_c/windows/Fonts" font
    mkdir -p "$folder"
    for font in /usr/share/wine/fonts/*; do
        [ -e "$folder/${font##*/}" ] || cp "$font" "$folder/"
    done
}

# The display's pixels per inch, as Windows' display settings give it (96 is 100 %); wine
# reads it as its server starts.
set_dpi() {
    start_wine
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        </dev/null >/dev/null 2>&1
    stop_wine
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
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" \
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

# The debug output of a run holds `line`.
expect_debug_line() {
    grep -q "OutputDebugStringA \"$2" "$1" || { echo "FAIL: no debug line \"$2\"" >&2; exit 1; }
    echo "ok   debug output: $2"
}

mkdir -p "$work"
install_wine_fonts

# The smoke tests at `dpi` pixels per inch, where the window is drawn at `scale` times its
# layout; the probe saves pictures of the client area in $work/<dpi>dpi.
smoke_at() {
    local dpi="$1" scale="$2" dir="$work/$1dpi"
    mkdir -p "$dir"
    rm -f "$dir"/*.bmp
    set_dpi "$dpi"
    start_xvfb "$work/display"
    # The desktop takes its size from the display the server's first program sees.
    start_wine

    step "smoke test at $dpi DPI: the program opens on the no-device screen and refreshes on device changes"
    launch "$dir/program.log" "$program"
    probe inspect "$scale"
    probe refresh
    probe close
    finish
    # A program built without the firmware image or its digest says so as it starts.
    if grep -q '^FWTOOL_FIRMWARE_IMAGE:FILEPATH=$' "$BUILD/CMakeCache.txt" &&
        grep -q '^FWTOOL_FIRMWARE_SHA256:STRING=$' "$BUILD/CMakeCache.txt"; then
        expect_debug_line "$dir/program.log" "This build carries no firmware image"
    fi

    if [ "$dpi" -eq 96 ]; then
        step "smoke test: a second instance is refused with a box while the first runs"
        launch "$dir/first.log" "$program"
        local first_pid="$app_pid"
        probe inspect >/dev/null  # the first one's window is up
        launch "$dir/second.log" "$program"
        probe second
        finish
        app_pid="$first_pid"
        probe close
        finish
    fi

    step "smoke test at $dpi DPI: a whole update over a simulated enclosure, the focus where one sees it"
    launch "$dir/demo-update.log" "$demo" 1
    probe update "$scale" "Z:$dir"
    finish
    expect_debug_line "$dir/demo-update.log" 'btn_upd Press'
    expect_debug_line "$dir/demo-update.log" "Refused to end the session: Updating the enclosure's firmware: do not turn off"

    step "smoke test at $dpi DPI: an update that fails, the focus on EXIT"
    launch "$dir/demo-failure.log" "$demo" 1 refusing
    probe failure "$scale"
    finish

    step "smoke test at $dpi DPI: two simulated enclosures, the warning box before the window"
    launch "$dir/demo-multiple.log" "$demo" 2
    probe multiple
    finish

    step "smoke test at $dpi DPI: the window and the console program's session window in this process"
    timeout "$TIMEOUT" wine "$BUILD/tests/win32/win32_display_tests.exe" </dev/null
    stop_wine
    stop_xvfb
}

smoke_at 96 1
smoke_at 192 2
set_dpi 96  # as CTest expects the prefix

step "the window at 192 DPI is its 96-DPI picture with every pixel doubled"
for shot in start success; do
    doubled="$work/192dpi/$shot-expected.png"
    convert "$work/96dpi/$shot.bmp" -filter point -resize 200% "$doubled"
    differ="$(compare -metric AE "$work/192dpi/$shot.bmp" "$doubled" "$work/192dpi/$shot-difference.png" 2>&1 || true)"
    [ "$differ" = "0" ] ||
        { echo "FAIL: $shot: $differ pixels differ ($work/192dpi/$shot-difference.png)" >&2; exit 1; }
    echo "ok   $shot: 0 pixels differ ($work/192dpi/$shot.bmp)"
done

# --- pictures with the frame drawn by wine's own desktop -------------------------------
# Takes a picture of the desktop of `size` once the program in it has painted its window.
picture() {
    local file="$1" size="$2"
    shift 2
    start_xvfb "$work/display"
    start_wine
    timeout "$TIMEOUT" wine explorer /desktop=fwupdate,"$size" "$@" \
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
    picture "$pictures/windows-window.png" 560x290 "$program"
    picture "$pictures/windows-window-demo.png" 560x290 "$demo" 1
    picture "$pictures/windows-box.png" 560x290 "$demo" 2
    set_dpi 192
    picture "$pictures/windows-window-demo-192dpi.png" 1120x580 "$demo" 1
    picture "$pictures/windows-box-192dpi.png" 1120x580 "$demo" 2
    set_dpi 96
fi
