#!/bin/sh
# Builds the Debian package and checks it: lintian finds no error or warning in it,
# appstreamcli accepts its AppStream entry (with the desktop entry and icons beside it), and
# xmllint finds its polkit actions valid by polkit's DTD. Then installs it on this machine
# (dpkg -i, then apt-get -f install for its dependencies) and checks the installed files as
# their own tools read them: systemd-analyze verifies the helper's unit (and rates its
# sandbox), a bus daemon of the check's own reads the bus policy and starts the helper from its
# activation file, polkitd loads the actions (pkaction shows them), an unprivileged user may
# call the helper and is refused for want of authorisation; then the installed window, started
# as that user as the desktop entry starts it, comes up under Xvfb and reaches the devices
# through the helper. Removes the package again unless KEEP=1. Needs root.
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
xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd packaging/com.korvant.fwupdate.policy
echo "check-package: the polkit actions are valid"

dpkg -i "$deb" || true
apt-get -f install -y -o DPkg::Lock::Timeout=600
dpkg -s "$package" | grep -q '^Status: install ok installed'

unit=/usr/lib/systemd/system/korvant-fwupdate-helper.service
systemd-analyze verify "$unit"
echo "check-package: systemd-analyze verifies the helper's unit"
systemd-analyze security --offline=true --no-pager "$unit" | tail -n 1

# A bus of the check's own, with the installed policy and activation files; polkitd on it.
bus=$(mktemp -d)
chmod 0755 "$bus"
cleanup() {
    helper=$(busctl --system status com.korvant.FwUpdate1 2>/dev/null | sed -n 's/^PID=//p')
    [ -n "$helper" ] && kill "$helper" 2>/dev/null
    [ -n "${polkitd:-}" ] && kill "$polkitd" 2>/dev/null
    [ -f "$bus/pid" ] && kill "$(cat "$bus/pid")" 2>/dev/null
    rm -rf "$bus" "${check:-}"
}
trap cleanup EXIT
cat >"$bus/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus/socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>/usr/share/dbus-1/system-services</servicedir>
  <!-- The system bus's own default policy, and polkitd's name for root. -->
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
dbus-daemon --config-file="$bus/bus.conf" --fork --print-pid=1 >"$bus/pid"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus/socket
export DBUS_SYSTEM_BUS_ADDRESS
/usr/lib/polkit-1/polkitd --no-debug >"$bus/polkitd.log" 2>&1 &
polkitd=$!
for _ in $(seq 50); do
    busctl --system status org.freedesktop.PolicyKit1 >/dev/null 2>&1 && break
    sleep 0.1
done
pkaction --verbose --action-id com.korvant.fwupdate.update | grep -q 'implicit active: *auth_admin_keep'
pkaction --verbose --action-id com.korvant.fwupdate.inspect | grep -q 'implicit active: *yes'
echo "check-package: polkitd loads the helper's actions"
busctl --system introspect com.korvant.FwUpdate1 /com/korvant/FwUpdate1 | tee "$bus/introspect"
grep -q '^\.Request' "$bus/introspect"
echo "check-package: the bus starts the helper from its activation file"
answer=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
    busctl --system call com.korvant.FwUpdate1 /com/korvant/FwUpdate1 com.korvant.FwUpdate1 \
    Request sbayyuuay usbstor#/dev/sg9 false 6 18 0 0 0 36 0 1 36 10 0)
echo "$answer" | grep -q '^yusbibyuay 21 '
echo "check-package: an unprivileged user may call the helper, and is refused without authorisation: $answer"

check=$(mktemp)
cat >"$check" <<'INNER'
#!/bin/sh
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
korvant-fwupdate 2>"$XDG_RUNTIME_DIR/err" &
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
grep -q 'Reaching the devices through korvant-fwupdate-helper' "$XDG_RUNTIME_DIR/err" || found=1
exit "$found"
INNER
chmod 0755 "$check"
# As the desktop entry starts it: the user's own program.
if setpriv --reuid=nobody --regid=nogroup --clear-groups \
    xvfb-run -a -s "-screen 0 800x400x24" sh "$check"; then
    echo "check-package: $deb installs and its window comes up as the user, through the helper"
    status=0
else
    echo "check-package: the installed tool showed no window" >&2
    status=1
fi
if [ "${KEEP:-0}" != 1 ]; then
    dpkg -P "$package" >/dev/null
fi
exit "$status"
