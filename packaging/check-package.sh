#!/bin/sh
# Builds the Debian package and checks it: lintian finds no error or warning in it, and
# appstreamcli accepts its AppStream entry (with the desktop entry and icons beside it). Then
# installs it on this machine (dpkg -i, then apt-get -f install for its dependencies), starts
# the installed tool through its launcher under Xvfb, checks that its window comes up, and
# removes the package again unless KEEP=1. Needs root.
#
#   packaging/check-package.sh        (JOBS sets the parallel build jobs, 6 by default)
#
# The package is built as the environment says: FWTOOL_FIRMWARE_SHA256 (and FWTOOL_FIRMWARE_IMAGE)
# as for cmake; without either, the package of a build without image (korvant-fwupdate-noimage).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh build package
no_image=OFF
if [ -z "${FWTOOL_FIRMWARE_SHA256:-}" ] && [ -z "${FWTOOL_FIRMWARE_IMAGE:-}" ]; then
    no_image=ON
fi
cmake --preset release -DFWTOOL_FIRMWARE_SHA256="${FWTOOL_FIRMWARE_SHA256:-}" \
    -DFWTOOL_FIRMWARE_IMAGE="${FWTOOL_FIRMWARE_IMAGE:-}" -DFWTOOL_NO_IMAGE="$no_image" >/dev/null
cmake --build --preset release -j "${JOBS:-6}"
rm -f build/release/korvant-fwupdate*_*.deb
(cd build/release && cpack -G DEB)
deb=$(ls build/release/korvant-fwupdate*_*.deb | tail -n 1)
package=$(dpkg-deb -f "$deb" Package)

# Lintian's informational tags are shown; an error or a warning fails the check.
lintian --fail-on error,warning --display-info "$deb"
echo "check-package: lintian reports no errors or warnings"
tree=$(mktemp -d)
dpkg-deb -x "$deb" "$tree"
# --no-net: the screenshot's web address is not fetched.
appstream=0
appstreamcli validate-tree --no-net --explain "$tree" || appstream=1
rm -rf "$tree"
[ "$appstream" -eq 0 ] || { echo "check-package: appstreamcli refuses the AppStream entry" >&2; exit 1; }
echo "check-package: appstreamcli accepts the AppStream entry"

dpkg -i "$deb" || true
apt-get -f install -y -o DPkg::Lock::Timeout=600
dpkg -s "$package" | grep -q '^Status: install ok installed'

check=$(mktemp)
trap 'rm -f "$check"' EXIT
cat >"$check" <<'INNER'
#!/bin/sh
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
korvant-fwupdate-launcher &
pid=$!
found=1
for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    if xwininfo -root -tree | grep -q '"Tolvi R9 M.2 SSD Enclosure Tool EN v1.0"'; then
        found=0
        break
    fi
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit "$found"
INNER
if xvfb-run -a -s "-screen 0 800x400x24" sh "$check"; then
    echo "check-package: $deb installs and its window comes up"
    status=0
else
    echo "check-package: the installed tool showed no window" >&2
    status=1
fi
if [ "${KEEP:-0}" != 1 ]; then
    dpkg -P "$package" >/dev/null
fi
exit "$status"
