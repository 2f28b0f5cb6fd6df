#!/usr/bin/env bash
# The opt-in udev rule on the USB devices of the trees beside this script, which umockdev
# plays as sysfs: host.umockdev is an xHCI controller, its root hub and a hub whose own chip
# carries the maker's vendor ID 6a4e (as a dock's may); each other file is one USB
# mass-storage device plugged in there. The rule must tag the generic node of a disk only
# when the USB device that carries the disk's interface has the vendor ID, whatever the hubs
# above it carry.
#
#   udev-rule.sh RULE        exit 77: udevadm, umockdev or namespaces missing
#
# "udevadm test" reads the rules of the system's rule folders and writes udev's database
# under /run/udev: it runs in a mount namespace of its own, where those folders hold the rule
# alone and /run is empty, so the machine's own udev setup plays no part and is not touched.
set -euo pipefail
rules_dirs=(/etc/udev/rules.d /run/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d
  /lib/udev/rules.d)

# Inside the namespace (--inside RULE COMMAND...): the rule alone in the rule folders, an
# empty /run; then the command.
if [[ ${1:-} == --inside ]]; then
  rule=$2
  shift 2
  mount --make-rprivate /
  mount -t tmpfs fwtest-run /run
  for dir in "${rules_dirs[@]}"; do
    if [[ -d $dir && ! -L $dir ]]; then
      mount -t tmpfs fwtest-rules "$dir"
    fi
  done
  cp "$rule" /etc/udev/rules.d/
  exec "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
rule=${1:?usage: $0 RULE}

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v udevadm >/dev/null || skip "udevadm is not installed (udev; scripts/install-deps.sh test)"
command -v umockdev-run >/dev/null || skip "umockdev is not installed (scripts/install-deps.sh test)"
[[ -d /etc/udev/rules.d ]] || skip "no /etc/udev/rules.d to put the rule in"
isolated=()
if unshare --mount true 2>/dev/null; then
  isolated=(unshare --mount)
elif unshare --user --map-root-user --mount true 2>/dev/null; then
  isolated=(unshare --user --map-root-user --mount)
else
  skip "no mount namespace can be made here"
fi

work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

# Each case: the device file, the node udev is asked about, and whether the user at the seat
# gets it (the uaccess tag).
cases=(
  "enclosure /sys/class/scsi_generic/sg70 tagged"
  "enclosure /sys/class/block/sda untagged"
  "enclosure-behind-hub /sys/class/scsi_generic/sg72 tagged"
  "disk-behind-hub /sys/class/scsi_generic/sg71 untagged"
  "other-disk /sys/class/scsi_generic/sg73 untagged"
  "optical-unit /sys/class/scsi_generic/sg74 untagged"
)

failures=0
for entry in "${cases[@]}"; do
  read -r device node expected <<<"$entry"
  trees=(-d "$here/host.umockdev" -d "$here/$device.umockdev")
  output=$("${isolated[@]}" "$0" --inside "$rule" \
    umockdev-run "${trees[@]}" -- udevadm test --action=add "$node" 2>&1) || {
    echo "FAILED: udevadm test $node ($device) did not run:" >&2
    tail -n 20 <<<"$output" >&2
    failures=$((failures + 1))
    continue
  }
  tags=$(sed -n 's/^TAGS=//p' <<<"$output")
  got=untagged
  [[ $tags == *:uaccess:* ]] && got=tagged
  if [[ $got != "$expected" ]]; then
    echo "FAILED: $device, $node: $got (tags \"$tags\"), should be $expected" >&2
    failures=$((failures + 1))
  else
    echo "ok: $device, $node: $got"
  fi
done
[[ $failures -eq 0 ]]
