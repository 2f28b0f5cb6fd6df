// Plugging and unplugging simulated disks as a real USB device comes and goes: the disk
// joins or leaves the disk list, and the device events that a real plug or unplug raises are
// sent (an unplug: DBT_DEVICEREMOVECOMPLETE, then DBT_DEVNODES_CHANGED; a plug:
// DBT_DEVNODES_CHANGED).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/SimBridge.h"
#include "sim/SimDeviceIo.h"

class SimHotplug {
public:
    using RaiseEvent = std::function<void(std::uintptr_t event)>;

    explicit SimHotplug(RaiseEvent raise) : raise_(std::move(raise)) {}

    // Each does nothing when the disk already is in the requested state.
    void Plug(SimDisk& disk);
    void Unplug(SimDisk& disk);
    // Unplug, the bridge's power cycle, plug again; nothing for an unplugged disk.
    void PowerCycle(SimDisk& disk, SimBridge& bridge);

private:
    void Raise(std::uintptr_t event) const;

    RaiseEvent raise_;
};
