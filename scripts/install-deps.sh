#!/usr/bin/env bash
# Installs the Debian packages that the named purposes need, only those that are missing.
#
#   scripts/install-deps.sh build run      # what ./run.sh needs
#   scripts/install-deps.sh build test     # what ./test.sh needs
#   scripts/install-deps.sh cross          # the 32-bit Windows cross compiler
#   scripts/install-deps.sh windows        # what scripts/windows-tests.sh needs
#
# Purposes: build, run, test, cross, windows, package, fresh-root, format, all.
set -euo pipefail

declare -A PACKAGES=(
  # Compiling the tool: the toolchain, Qt 6 Widgets for the window (with libxkbcommon-dev,
  # which Qt's CMake package looks for), libudev for the disk list and the hotplug monitor,
  # OpenSSL's libcrypto for the firmware image's SHA-256, libsystemd's sd-bus for the
  # privileged helper and its clients.
  [build]="cmake ninja-build g++ pkg-config qt6-base-dev libxkbcommon-dev libudev-dev libssl-dev libsystemd-dev"
  # Starting the window: the classic fonts it is laid out for.
  [run]="fonts-wine"
  # The tests: GoogleTest, Google Benchmark, Qt Test, a virtual display for window tests, a
  # headless Wayland compositor with Qt's Wayland platform for the window under Wayland, and
  # udevadm with umockdev for the udev rule on recorded device trees, and a bus daemon of the
  # tests' own with polkit played by python3-dbusmock for the privileged helper.
  [test]="googletest libgtest-dev libbenchmark-dev libqt6test6 xvfb xauth fonts-wine weston qt6-wayland udev umockdev dbus-daemon python3-dbusmock"
  # The cross-compile check of the portable core (its -posix compilers).
  [cross]="g++-mingw-w64-i686"
  # The Windows build and its tests: the cross compiler, GoogleTest's sources, wine (32-bit,
  # from the i386 architecture) with its fonts, ImageMagick for the icon's small sizes and the
  # window's smoke test, and Xvfb and xdotool for that test.
  [windows]="cmake ninja-build googletest g++-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xdotool imagemagick"
  # Building and checking the Debian package (dpkg-shlibdeps, lintian, appstreamcli; xmllint
  # for the polkit actions, systemd-analyze for the unit, a bus daemon and polkitd for the
  # installed service; xwininfo under Xvfb).
  [package]="dpkg-dev lintian appstream libxml2-utils systemd dbus-daemon polkitd xvfb xauth x11-utils"
  # Continuous integration's check of the README's commands on a fresh Debian root.
  [fresh-root]="debootstrap"
  # Formatting the sources.
  [format]="clang-format"
)

usage() {
  echo "usage: $0 PURPOSE... (purposes: ${!PACKAGES[*]} all)" >&2
  exit 2
}

[[ $# -gt 0 ]] || usage
wanted=()
for purpose in "$@"; do
  if [[ $purpose == all ]]; then
    for list in "${PACKAGES[@]}"; do wanted+=($list); done
  elif [[ -n ${PACKAGES[$purpose]+set} ]]; then
    wanted+=(${PACKAGES[$purpose]})
  else
    echo "$0: unknown purpose '$purpose'" >&2
    usage
  fi
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "$0: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "$0: run as root or install sudo to install: ${missing[*]}" >&2
    exit 1
  }
  sudo=(sudo)
fi
apt=(apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
