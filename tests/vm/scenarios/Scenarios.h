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
