#!/usr/bin/env bash
# Real-kernel tests: boots Debian's own kernel under QEMU (TCG) with the simulated enclosure as a
# USB gadget (dummy_hcd, FunctionFS) beside QEMU's own usb-storage and uas disks, runs the
# scenarios in the guest and prints one PASS or FAIL line per scenario. Exits non-zero when a
# scenario failed, the guest did not finish, or QEMU's disks saw a write.
#
#   tests/vm/run.sh [--only NAME[,NAME...]] [--keep]
#
# Environment: KORVANT_VM_CACHE (kernel cache; default $XDG_CACHE_HOME/korvant-vm),
# KORVANT_VM_BUILD (build directory; default build/vm), KORVANT_VM_TIMEOUT (seconds the guest
# may run; default 900), KORVANT_VM_JOBS (build jobs; default 6), KORVANT_VM_ALLOW_FAIL
# (scenarios whose failure does not fail the run, comma-separated).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CACHE=${KORVANT_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvant-vm}
BUILD=${KORVANT_VM_BUILD:-$ROOT/build/vm}
TIMEOUT=${KORVANT_VM_TIMEOUT:-900}
JOBS=${KORVANT_VM_JOBS:-6}
ONLY=""
KEEP=0
while [ $# -gt 0 ]; do
    case "$1" in
        --only) ONLY=$2; shift 2 ;;
        --keep) KEEP=1; shift ;;
        *) echo "usage: $0 [--only NAME,...] [--keep]" >&2; exit 2 ;;
    esac
done

START=$(date +%s)
say() { echo "vm: $*"; }
fail() { echo "vm: FAILED: $*" >&2; exit 1; }

# The modules the guest loads, in this order (dependencies first, as modprobe computes them).
MODULES=(configfs libcomposite usb_f_fs dummy_hcd xhci_pci usb-storage uas sd_mod sg)
# Two dummy UDCs: room for two enclosures at once.
declare -A MODULE_ARGS=([dummy_hcd]="num=2")

# --- 1. Host packages --------------------------------------------------------------------
# The project's build and test packages through its installer; the emulator, the guest's
# shell, the module tools and the archive tools here.
"$ROOT/scripts/install-deps.sh" build test
need_packages=()
command -v qemu-system-x86_64 >/dev/null || need_packages+=(qemu-system-x86)
dpkg-query -W -f='${db:Status-Abbrev}' busybox-static 2>/dev/null | grep -q '^ii' || need_packages+=(busybox-static)
command -v modprobe >/dev/null && command -v depmod >/dev/null || need_packages+=(kmod)
command -v cpio >/dev/null || need_packages+=(cpio)
if [ ${#need_packages[@]} -gt 0 ]; then
    say "installing ${need_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${need_packages[@]}" >/dev/null
fi

# --- 2. Debian's kernel, unpacked into the cache -----------------------------------------
# The kernel package linux-image-amd64 depends on now; a kernel already in the cache serves
# when the package cannot be had.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
unpack_kernel() {  # package -> $CACHE/package
    rm -rf "$CACHE/$1" "$CACHE/download"
    mkdir -p "$CACHE/download"
    (cd "$CACHE/download" && apt-get download "$1" >/dev/null 2>&1) || return 1
    dpkg-deb -x "$CACHE"/download/*.deb "$CACHE/$1" && rm -rf "$CACHE/download" &&
        touch "$CACHE/$1/.complete"
}
mkdir -p "$CACHE"
CACHED=$(cd "$CACHE" && ls -1d linux-image-*/.complete 2>/dev/null | sed 's|/.complete||' | sort -V | tail -1 || true)
ABI=$(kernel_package)
if [ -z "$ABI" ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null 2>&1 || true
    ABI=$(kernel_package)
fi
ABI=${ABI:-$CACHED}
[ -n "$ABI" ] || fail "cannot tell which linux-image package linux-image-amd64 depends on"
if [ ! -f "$CACHE/$ABI/.complete" ]; then
    say "downloading and unpacking $ABI"
    if ! unpack_kernel "$ABI" &&
        ! { apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null 2>&1 && unpack_kernel "$ABI"; }; then
        [ -n "$CACHED" ] || fail "apt-get download $ABI failed"
        say "cannot download $ABI; using the cached $CACHED"
        ABI=$CACHED
    fi
fi
KROOT=$CACHE/$ABI
KVER=$(ls -1 "$KROOT/lib/modules" | head -1)
KERNEL=$KROOT/boot/vmlinuz-$KVER
[ -f "$KERNEL" ] || fail "no kernel image in $KROOT"
[ -f "$KROOT/lib/modules/$KVER/modules.dep" ] || depmod -b "$KROOT" "$KVER"

# --- 2b. udevadm, to try the project's udev rule on the guest's devices ----------------------
# Unpacked from the udev package into the cache, as the kernel is; nothing is installed. The
# guest runs no udev daemon: the scenario runs the rule with "udevadm test".
UDEVADM=$CACHE/udev/bin/udevadm
if [ ! -x "$UDEVADM" ]; then
    say "downloading and unpacking udev"
    rm -rf "$CACHE/udev" "$CACHE/download"
    mkdir -p "$CACHE/download"
    if (cd "$CACHE/download" && apt-get download udev >/dev/null 2>&1); then
        dpkg-deb -x "$CACHE"/download/udev_*.deb "$CACHE/udev"
    fi
    rm -rf "$CACHE/download"
fi
[ -x "$UDEVADM" ] || say "no udevadm: the udev-rule scenario will fail"

# --- 3. The guest programs -----------------------------------------------------------------
say "building the guest programs in $BUILD"
mkdir -p "$BUILD"
# The guest programs carry the test image: the build for use among them carries nothing.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFWTOOL_BUILD_VM_TESTS=ON -DFWTOOL_NO_IMAGE=ON \
    >"$BUILD/vm-configure.log" 2>&1 || { cat "$BUILD/vm-configure.log"; fail "configure failed"; }
# The command-line program and the privileged helper, where the tree has them, with the test
# image (fwvm-cli, fwvm-helper).
GUEST_TARGETS=(fwvm-gadget fwvm-scenarios)
CLI=""
if grep -qE '^build tests/vm/fwvm-cli[: ]' "$BUILD/build.ninja"; then
    GUEST_TARGETS+=(fwvm-cli)
    CLI=$BUILD/tests/vm/fwvm-cli
fi
HELPER=""
if grep -qE '^build tests/vm/fwvm-helper[: ]' "$BUILD/build.ninja"; then
    GUEST_TARGETS+=(fwvm-helper)
    HELPER=$BUILD/tests/vm/fwvm-helper
fi
cmake --build "$BUILD" -j "$JOBS" --target "${GUEST_TARGETS[@]}" \
    >"$BUILD/vm-build.log" 2>&1 || { tail -40 "$BUILD/vm-build.log"; fail "build failed"; }
GADGET=$BUILD/tests/vm/fwvm-gadget
SCENARIOS=$BUILD/tests/vm/fwvm-scenarios

# --- 4. The initramfs ----------------------------------------------------------------------
RUN=$BUILD/vm-run
rm -rf "$RUN"
mkdir -p "$RUN/root"/{bin,etc,lib/modules,lib64,proc,sys,dev,tmp,run}
STAGE=$RUN/root
cp /bin/busybox "$STAGE/bin/busybox"
install -m 0755 "$ROOT/tests/vm/guest/init" "$STAGE/init"
install -m 0755 "$GADGET" "$SCENARIOS" "$STAGE/bin/"
PROGRAMS=("$GADGET" "$SCENARIOS")
if [ -n "$CLI" ]; then
    install -m 0755 "$CLI" "$STAGE/bin/korvant-fwupdate-cli"
    PROGRAMS+=("$CLI")
fi
if [ -x "$UDEVADM" ]; then
    install -m 0755 "$UDEVADM" "$STAGE/bin/udevadm"
    PROGRAMS+=("$UDEVADM")
fi
mkdir -p "$STAGE/etc/udev/rules.d"
install -m 0644 "$ROOT/packaging/70-korvant-fwupdate.rules" "$STAGE/etc/udev/rules.d/"
# The privileged helper's guest: a system bus (the host's dbus-daemon) with the package's bus
# policy and activation file, a real polkitd with the package's actions and a rule that
# grants them to the test user, and the accounts they name.
if [ -n "$HELPER" ]; then
    install -m 0755 "$HELPER" "$STAGE/bin/korvant-fwupdate-helper"
    PROGRAMS+=("$HELPER")
    for program in /usr/bin/dbus-daemon /usr/lib/polkit-1/polkitd; do
        mkdir -p "$STAGE$(dirname "$program")"
        install -m 0755 "$program" "$STAGE$program"
        PROGRAMS+=("$program")
    done
    mkdir -p "$STAGE/usr/share/dbus-1/system.d" "$STAGE/usr/share/dbus-1/system-services" \
        "$STAGE/usr/share/polkit-1/actions" "$STAGE/usr/share/polkit-1/rules.d" \
        "$STAGE/etc/polkit-1/rules.d" "$STAGE/etc/korvant-vm"
    install -m 0644 "$ROOT/packaging/dbus/com.korvant.FwUpdate1.conf" \
        /usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf "$STAGE/usr/share/dbus-1/system.d/"
    # Started through the scenarios program, which takes every capability away first: the
    # helper runs with none, as the unit runs it.
    sed "s|@FWTOOL_HELPER_PATH@|/bin/fwvm-scenarios --without-capabilities /bin/korvant-fwupdate-helper|" \
        "$ROOT/packaging/dbus/com.korvant.FwUpdate1.service.in" \
        >"$STAGE/usr/share/dbus-1/system-services/com.korvant.FwUpdate1.service"
    install -m 0644 "$ROOT/packaging/com.korvant.fwupdate.policy" "$STAGE/usr/share/polkit-1/actions/"
    cat >"$STAGE/etc/polkit-1/rules.d/50-fwtest.rules" <<'RULES'
polkit.addRule(function (action, subject) {
    if (action.id.indexOf("com.korvant.fwupdate.") == 0 && subject.user == "fwtest") {
        return polkit.Result.YES;
    }
});
RULES
    printf 'root:x:0:0:root:/root:/bin/sh\npolkitd:x:998:998:polkit:/nonexistent:/bin/false\nfwtest:x:1000:1000:fwtest:/tmp:/bin/sh\n' >"$STAGE/etc/passwd"
    printf 'root:x:0:\npolkitd:x:998:\nfwtest:x:1000:\n' >"$STAGE/etc/group"
    printf 'passwd: files\ngroup: files\n' >"$STAGE/etc/nsswitch.conf"
    cat >"$STAGE/etc/korvant-vm/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <servicedir>/usr/share/dbus-1/system-services</servicedir>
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
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
fi
# Shared libraries of the programs, at the paths the loader looks for them.
for lib in $(ldd "${PROGRAMS[@]}" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// && $1 !~ /:$/ {print $1}' | sort -u); do
    mkdir -p "$STAGE$(dirname "$lib")"
    cp -L "$lib" "$STAGE$lib"
done
: >"$STAGE/etc/vm-modules"
for module in $(modprobe -d "$KROOT" -S "$KVER" -a --show-depends "${MODULES[@]}" |
    awk '$1 == "insmod" {print $2}' | awk '!seen[$0]++'); do
    name=$(basename "$module")
    cp "$module" "$STAGE/lib/modules/$name"
    base=${name%.ko*}
    echo "$name ${MODULE_ARGS[$base]:-}" >>"$STAGE/etc/vm-modules"
done
echo "${ONLY:+--only $ONLY}" >"$STAGE/etc/vm-scenario-args"
(cd "$STAGE" && find . | cpio -o -H newc --quiet | gzip -1) >"$RUN/initrd.gz"

# --- 5. QEMU's own disks and the boot -------------------------------------------------------
truncate -s 8M "$RUN/stick.img" "$RUN/uas.img"
printf 'QEMU-USB-STORAGE-DISK' | dd of="$RUN/stick.img" conv=notrunc status=none
printf 'QEMU-USB-UAS-DISK' | dd of="$RUN/uas.img" conv=notrunc status=none
QEMU_TRACE=(-D "$RUN/qemu-trace.log"
    -trace "enable=scsi_req_parsed" -trace "enable=scsi_req_parse_bad"
    -trace "enable=usb_msd_cmd_submit" -trace "enable=usb_uas_command")
say "booting $KVER under QEMU (TCG); watchdog ${TIMEOUT}s"
BOOT_START=$(date +%s)
timeout --kill-after=10 "$TIMEOUT" qemu-system-x86_64 \
    -machine q35 -accel tcg,thread=multi -cpu max -smp 2 -m 1024 \
    -display none -monitor none -serial "file:$RUN/console.log" -serial "file:$RUN/returned.bin" \
    -nic none -no-reboot \
    -kernel "$KERNEL" -initrd "$RUN/initrd.gz" \
    -append "console=ttyS0 loglevel=4 panic=-1 usbcore.autosuspend=-1" \
    -device qemu-xhci,id=xhci \
    -drive if=none,id=stick,format=raw,file="$RUN/stick.img" \
    -device usb-storage,bus=xhci.0,drive=stick,serial=QEMUSTICK01 \
    -device usb-uas,id=uas,bus=xhci.0 \
    -drive if=none,id=uasdisk,format=raw,file="$RUN/uas.img" \
    -device scsi-hd,bus=uas.0,scsi-id=0,lun=0,drive=uasdisk,serial=QEMUUAS01 \
    "${QEMU_TRACE[@]}" >"$RUN/qemu.out" 2>&1 &
# timeout runs in a process group of its own: stop it with the harness.
QEMU_PID=$!
trap 'kill "$QEMU_PID" 2>/dev/null || true' EXIT INT TERM
QEMU_RC=0
wait "$QEMU_PID" || QEMU_RC=$?
trap - EXIT INT TERM
GUEST_SECONDS=$(($(date +%s) - BOOT_START))

# --- 6. The verdict -------------------------------------------------------------------------
CONSOLE=$RUN/console.log
tr -d '\r' <"$CONSOLE" >"$RUN/console.txt" || true
echo
echo "=== real-kernel scenarios ($KVER, guest ran ${GUEST_SECONDS}s) ==="
grep -E '^(VMINIT|VMCHECK|VMNOTE|VMMEASURE|    )' "$RUN/console.txt" || true
echo "---"
grep -E '^VMTEST ' "$RUN/console.txt" | sed 's/^VMTEST /  /' || true
failed=$(grep -cE '^VMTEST [^ ]+ FAIL' "$RUN/console.txt" || true)
passed=$(grep -cE '^VMTEST [^ ]+ PASS' "$RUN/console.txt" || true)
problems=()
[ "$QEMU_RC" -eq 0 ] || problems+=("QEMU exited with $QEMU_RC$([ "$QEMU_RC" -eq 124 ] && echo ' (watchdog)')")
grep -q '^VMDONE' "$RUN/console.txt" || problems+=("the guest did not finish its scenarios")
[ $((passed + failed)) -gt 0 ] || problems+=("no scenario ran")
# Every scenario that ran must have left a verdict that reads: a damaged line is no pass.
totals=$(grep -E '^VMTOTALS ran=[0-9]+ failed=[0-9]+$' "$RUN/console.txt" | tail -1 || true)
if [ -z "$totals" ]; then
    problems+=("the scenarios program reported no totals")
else
    ran=${totals#VMTOTALS ran=}
    ran=${ran%% *}
    ran_failed=${totals##*failed=}
    if [ "$ran" -ne $((passed + failed)) ] || [ "$ran_failed" -ne "$failed" ]; then
        problems+=("$ran scenarios ran ($ran_failed failed), but the console shows $passed passed and $failed failed")
    fi
fi

# Files the scenarios handed back on the second serial port, text files each after a line
# "VMFILE name size", into $RUN/returned/.
RETURNED=$RUN/returned
rm -rf "$RETURNED"
mkdir -p "$RETURNED"
if [ -s "$RUN/returned.bin" ]; then
    LC_ALL=C awk -v dir="$RETURNED" '
        !inside {
            if ($1 != "VMFILE" || NF != 3 || $2 !~ /^[A-Za-z0-9._-]+$/ || $3 !~ /^[0-9]+$/) {
                print "vm: no file header at line " NR " of the returned files" >"/dev/stderr"
                exit 1
            }
            name = $2; left = $3 + 0; out = dir "/" name
            printf "" >out
            if (left == 0) { close(out) } else { inside = 1 }
            next
        }
        {
            print >out
            left -= length($0) + 1
            if (left <= 0) { close(out); inside = 0; print "  returned " name }
        }
        END { if (inside) { print "vm: " name " is cut off" >"/dev/stderr"; exit 1 } }
    ' "$RUN/returned.bin" || problems+=("the files returned by the guest are damaged")
fi

# What QEMU's own disks saw: no command with a data-out phase, whatever the tool or the kernel
# sent them (SCSI direction 2; a usb-storage CBW with flags 0, host to device, and data), and
# the tool's vendor probes among what they refused, which shows the trace works.
TRACE=$RUN/qemu-trace.log
parsed=$(grep -c 'scsi_req_parsed ' "$TRACE" 2>/dev/null || true)
writes=$(grep -cE 'scsi_req_parsed .* dir 2 ' "$TRACE" 2>/dev/null || true)
msd_out=$(grep -cE 'usb_msd_cmd_submit .*flags 0x0+, .*data-len [1-9]' "$TRACE" 2>/dev/null || true)
vendor=$(grep -cE 'scsi_req_parse_bad .* command (223|224|254|255)$' "$TRACE" 2>/dev/null || true)
echo "  QEMU disks: $parsed commands parsed, $vendor vendor commands refused, $writes with data-out," \
    "$msd_out usb-storage data-out CBWs"
if [ "$writes" -ne 0 ] || [ "$msd_out" -ne 0 ]; then
    problems+=("QEMU's disks received a data-out command")
    grep -E 'dir 2 |flags 0x0+, .*data-len [1-9]' "$TRACE" | head -5
fi
if [ "$parsed" -eq 0 ] || { [ "$vendor" -eq 0 ] && [ -z "$ONLY" ]; }; then
    problems+=("QEMU's trace of its disks saw no tool command: the write check means nothing")
fi

# Scenarios whose failure is known and tolerated for now (KORVANT_VM_ALLOW_FAIL=a,b): still
# shown as failed, but they do not fail the run.
allowed=0
allow_list=${KORVANT_VM_ALLOW_FAIL:-}
for name in ${allow_list//,/ }; do
    if grep -qE "^VMTEST $name FAIL" "$RUN/console.txt"; then
        echo "vm: $name failed; tolerated by KORVANT_VM_ALLOW_FAIL"
        allowed=$((allowed + 1))
    fi
done

if [ ${#problems[@]} -ne 0 ]; then
    echo "--- last console lines ---"
    tail -40 "$RUN/console.txt"
fi
for problem in "${problems[@]}"; do echo "vm: $problem"; done
echo "vm: harness took $(($(date +%s) - START))s, console log $RUN/console.txt$([ -f "$RETURNED/kernel.log" ] && echo ", kernel log $RETURNED/kernel.log")"
if [ "$allowed" -eq 0 ]; then
    echo "vm: $passed passed, $failed failed"
else
    echo "vm: $passed passed, $failed failed ($allowed of them tolerated)"
fi
[ "$KEEP" -eq 1 ] || rm -f "$RUN/initrd.gz" "$RUN/stick.img" "$RUN/uas.img" "$RUN/returned.bin"
rm -rf "$STAGE"
[ $((failed - allowed)) -eq 0 ] && [ ${#problems[@]} -eq 0 ]
