#!/bin/sh
# Drives the demo round the whole cycle under Xvfb, checks each state the window reaches and
# saves the pictures: update required, updating, success, up to date after the power cycle,
# several devices, no device, a version the tool does not update.
#
#   scripts/demo-screenshots.sh [OUTPUT_DIR]     (default: docs/demo)
#
# DEMO names the demo program (default: build/default/app/demo/korvant-fwupdate-demo).
# Exits non-zero when the demo does not reach a state in time.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
demo=${DEMO:-$root/build/default/app/demo/korvant-fwupdate-demo}
out=${1:-$root/docs/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ ! -x "$demo" ]; then
    echo "demo-screenshots: $demo not built (cmake --build --preset default)" >&2
    exit 1
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi

# The demo reads these commands on standard input (app/demo/ControlChannel.h).
xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb "$demo" <<COMMANDS
wait 3 Status: Update required
row 2 Firmware version: 00.02.00.09
shot $out/1-update-required.png
shot-devices $out/devices.png
click TntBtn_upd
wait 6 Updating....
shot $out/2-updating.png
wait 7 Successfully updated.
shot $out/3-update-succeeded.png
click enclosure-power-cycle
wait 5 Status: Up to date
row 2 Firmware version: 58.01.00.01
shot $out/4-up-to-date.png
click other-attach
wait-box Warring
shot-box $out/5-several-devices-box.png
ok-box
wait 1 Multiple USB drives are attached.
shot $out/5-several-devices.png
click other-detach
wait 5 Status: Up to date
click enclosure-detach
wait 2 No compatible USB device were found.
shot $out/6-no-device.png
click plain-attach
click enclosure-attach-unsupported
wait 4 Status: Not support update
row 2 Firmware version: 00.02.00.10
shot $out/7-not-supported.png
click TntBtn_exit
COMMANDS
echo "demo-screenshots: the whole cycle passed; pictures in $out"
