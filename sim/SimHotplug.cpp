/*
 * Switches a disk's two visibility flags together and reports the change through the callback,
 * after the flags are set, so a handler sees the new state.
 */
#include "sim/SimHotplug.h"

#include "platform/WindowMessages.h"

void SimHotplug::Plug(SimDisk& disk) {
    if (disk.present && disk.listed) {
        return;
    }
    disk.present = true;
    disk.listed = true;
    Raise(kDbtDevNodesChanged);
}

void SimHotplug::Unplug(SimDisk& disk) {
    if (!disk.present && !disk.listed) {
        return;
    }
    disk.present = false;
    disk.listed = false;
    Raise(kDbtDeviceRemoveComplete);
    Raise(kDbtDevNodesChanged);
}

void SimHotplug::PowerCycle(SimDisk& disk, SimBridge& bridge) {
    if (!disk.present) {
        return;
    }
    Unplug(disk);
    // Runs while the disk is absent, between the removal and arrival events.
    bridge.PowerCycle();
    Plug(disk);
}

void SimHotplug::Raise(std::uintptr_t event) const {
    if (raise_) {
        raise_(event);
    }
}
