// The scenarios run in the guest, in the order of the table in ScenarioMain.cpp.
#pragma once

#include "tests/vm/scenarios/Scenario.h"

// The kernel's view: the gadget binds to usb-storage, its nodes and device events; QEMU's
// own usb-storage and uas disks.
void KernelEnumeration(Scenario& scenario);
// Bridge commands with bare SG_IO through usb-storage: replies, residue, CHECK CONDITION
// with the sense usb-storage fetched.
void BareBridgeCommands(Scenario& scenario);
// What the kernel does with exclusive opens of the sg and block nodes.
void ExclusiveOpens(Scenario& scenario);
// What a user without privileges can do with the access the udev rule gives to the sg node:
// the block node stays closed to them, yet a read-write open passes every command, reads of
// the disk's sectors included.
void SeatUserAccess(Scenario& scenario);
// The project's udev rule, run by "udevadm test" on every disk: only the enclosure's sg node
// is given to the user at the seat; no block node, and none of QEMU's disks.
void UdevRuleReach(Scenario& scenario);

// The tool's SG_IO transport against an overlong reply, a phase error, a hung command and
// a refused one.
void TransportErrors(Scenario& scenario);
// The transport's watch on the kernel's device events, which tells it when to look up an sg
// node's block device again: quiet while nothing changes, a plug and an unplug reported.
void DeviceChangeWatch(Scenario& scenario);

// The window over the real kernel.
// Update, replug, power cycle: screens 3, 7, 3 and 5, the image and NVRAM flag on the bridge.
void UpdateCycle(Scenario& scenario);
// The enclosure pulled in the middle of the download: "Update Fail!", and a working replug.
void UnplugMidDownload(Scenario& scenario);
// QEMU's usb-storage and uas disks: probed, never listed, never written; the refresh time.
void QemuDisksBeside(Scenario& scenario);
// Two enclosures: the several-devices screen and its warning.
void TwoEnclosures(Scenario& scenario);
// Another program holds the sg node, or the block node: the update fails with nothing written.
void HeldSgNode(Scenario& scenario);
void HeldBlockNode(Scenario& scenario);
// The tool's update exchanges against bare SG_IO with the same CDBs.
void UpdateAgainstFloor(Scenario& scenario);

// Traces of the window over the real kernel, handed back to the host for tests/traces/: an
// update that succeeds, one whose read-back differs, one whose enclosure vanishes during the
// download, QEMU's plain disks alone.
void RecordTraces(Scenario& scenario);

// The command-line program: `update --yes --trace` checked against what the gadget received,
// and `list` timed against the window's refresh of the same devices.
void CliUpdateTrace(Scenario& scenario);
// SIGINT while a WRITE BUFFER of the download waits for its status: the update runs to its
// end, exits 1, and the bridge received every command once, as the trace holds it.
void CliInterruptedUpdate(Scenario& scenario);
void CliListAgainstWindow(Scenario& scenario);

// The privileged helper over the real kernel, on the guest's own system bus and polkitd.
// What the helper needs: with no capability at all an sg node opens for reading and writing and
// passes the bridge's commands, and the disk's block device is claimed; only vendor commands on
// a block node need CAP_SYS_RAWIO.
void HelperCapabilities(Scenario& scenario);
// The test user, who cannot open the sg node, updates the enclosure through the helper (itself
// run without capabilities); a hand-written client's READ(10) and a WRITE BUFFER of changed
// bytes are refused; the gadget received only commands of the command set.
void HelperUnprivilegedUpdate(Scenario& scenario);
// The update and the refresh through the helper against the direct ones, in alternating rounds.
void HelperAgainstDirect(Scenario& scenario);
