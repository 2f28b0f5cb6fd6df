#!/usr/bin/env bash
# The README's promise, tried on a machine that has nothing yet: builds a minimal Debian 12
# root with debootstrap (from the Debian archive this machine's apt sources name), adds git,
# ca-certificates, sudo and a normal user with sudo rights, clones the repository into it and,
# as that user, runs ./run.sh (no display there: it builds and stops) and
# FWTOOL_SKIP_WINDOWS=1 ./test.sh. For each command it prints the packages it installed, what
# apt downloaded for them, the disk space they take and the time it took.
#
#   scripts/fresh-root-check.sh [REPOSITORY]    (as root; REPOSITORY defaults to this one's)
#
# FWTOOL_FRESH_ROOT_KEEP=1 keeps the root afterwards (its path is printed);
# FWTOOL_FRESH_ROOT_WINDOWS=1 also runs the Windows part (scripts/windows-tests.sh), for its
# figures. Whatever happens, nothing it mounted stays mounted.
set -euo pipefail

repository=$(realpath "${1:-$(dirname "$0")/..}")
suite=bookworm
user=builder
[[ $(id -u) -eq 0 ]] || {
  echo "$0: must run as root (debootstrap, chroot, mounts)" >&2
  exit 1
}
"$repository/scripts/install-deps.sh" fresh-root

# The archive this machine installs from: the first source of $suite's main component, in
# the one-line (sources.list) or deb822 (*.sources) format.
archive_sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && grep -q "$suite" "$file" && archive_sources+=("$file")
done
mirror=$(awk -v suite="$suite" '
  /^deb / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($(i + 1) == suite) { print $i; exit } } }
  /^URIs:/ { uri = $2 }
  /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }
  /^$/ { uri = "" }
' "${archive_sources[@]}" /dev/null)
[[ -n $mirror ]] || {
  echo "$0: no apt source of $suite on this machine" >&2
  exit 1
}

root=$(mktemp -d /var/tmp/fwtool-fresh-root.XXXXXX)
chmod 0755 "$root" # the root directory of a system: every user goes through it
mounted=()
cleanup() {
  local status=$?
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if findmnt -rno TARGET | grep -q "^$root"; then
    echo "$0: still mounted under $root:" >&2
    findmnt -rno TARGET | grep "^$root" >&2
    status=1
  elif [[ ${FWTOOL_FRESH_ROOT_KEEP:-0} == 1 ]]; then
    echo "The root is kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

SECONDS=0
echo "--- debootstrap --variant=minbase $suite from $mirror"
debootstrap --variant=minbase --include=git,ca-certificates,sudo "$suite" "$root" "$mirror" \
  >"$root.debootstrap.log" 2>&1 || {
  tail -n 30 "$root.debootstrap.log" >&2
  rm -f "$root.debootstrap.log"
  exit 1
}
rm -f "$root.debootstrap.log"
echo "debootstrap: ${SECONDS}s"

# The machine's own apt sources and settings, so that apt in the root reaches the same archive.
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -f "$root/etc/apt/sources.list"
for file in "${archive_sources[@]}"; do
  cp "$file" "$root$file"
done
cp /etc/apt/apt.conf.d/* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true
# Downloaded packages stay in apt's cache, where their size is counted.
rm -f "$root/etc/apt/apt.conf.d/docker-clean"

for target in /proc /sys /dev /dev/pts; do
  mkdir -p "$root$target"
  case $target in
    /proc) mount -t proc proc "$root/proc" ;;
    /sys) mount -t sysfs sysfs "$root/sys" ;;
    *) mount --bind "$target" "$root$target" ;;
  esac
  mounted+=("$root$target")
done

in_root() { chroot "$root" "$@"; }
in_root useradd --create-home --shell /bin/bash --groups sudo "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"
git clone --quiet --no-hardlinks "$repository" "$root/home/$user/fwtool"
in_root chown -R "$user:$user" "/home/$user/fwtool"

# The packages installed in the root, one "name version installed-size(KiB)" line each.
installed() {
  in_root dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version} ${Installed-Size}\n' |
    awk '$1 == "ii" { print $2, $3, $4 }' | sort
}
# The bytes of the packages in apt's cache: what was downloaded since it was last emptied.
cache_bytes() {
  find "$root/var/cache/apt/archives" -name '*.deb' -printf '%s\n' |
    awk '{ bytes += $1 } END { printf "%.0f\n", bytes }'
}
# What was installed between two package lists, with the bytes apt's cache held before:
# "N new packages (N of them i386), N upgraded, N MB downloaded, N MB on disk".
installed_since() {
  local before=$1 after=$2 cache_before=$3
  local new upgraded disk
  new=$(join -v 2 <(cut -d ' ' -f 1 <<<"$before") <(cut -d ' ' -f 1,3 <<<"$after"))
  upgraded=$(join <(cut -d ' ' -f 1,2 <<<"$before") <(cut -d ' ' -f 1,2 <<<"$after") |
    awk '$2 != $3' | wc -l)
  disk=$(awk '{ kib += $2 } END { printf "%.0f\n", kib * 1024 }' <<<"$new")
  printf '%d new packages (%d of them i386), %d upgraded, %d MB downloaded, %d MB on disk' \
    "$(grep -c . <<<"$new" || true)" "$(grep -c ':i386 ' <<<"$new" || true)" "$upgraded" \
    "$((($(cache_bytes) - cache_before + 500000) / 1000000))" "$(((disk + 500000) / 1000000))"
}

# Runs a command line in the clone as the user and says what it installed, and what all the
# commands so far installed on the fresh root (apt's cache is kept from one to the next).
in_root apt-get clean
fresh=$(installed)
as_user() {
  local command=$1
  local before after cache_before status=0
  before=$(installed)
  cache_before=$(cache_bytes)
  echo "--- as $user: $command"
  SECONDS=0
  in_root runuser -u "$user" -- env -i HOME="/home/$user" USER="$user" LANG=C.UTF-8 \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin JOBS="${JOBS:-6}" \
    bash -c "cd ~/fwtool && $command" >"$root/home/$user/output.log" 2>&1 || status=$?
  local took=$SECONDS
  after=$(installed)
  tail -n 25 "$root/home/$user/output.log"
  echo "$command: $(installed_since "$before" "$after" "$cache_before"), ${took}s"
  echo "  since the fresh root: $(installed_since "$fresh" "$after" 0)"
  if [[ $status -ne 0 ]]; then
    echo "FAILED: $command exited with $status (its whole output: $root/home/$user/output.log)" >&2
    FWTOOL_FRESH_ROOT_KEEP=1
    return "$status"
  fi
}

as_user ./run.sh
as_user "FWTOOL_SKIP_WINDOWS=1 ./test.sh"
if [[ ${FWTOOL_FRESH_ROOT_WINDOWS:-0} == 1 ]]; then
  as_user "scripts/windows-tests.sh && du -sm build/windows/wine-prefix"
fi
echo "Both commands passed on a fresh $suite root."
