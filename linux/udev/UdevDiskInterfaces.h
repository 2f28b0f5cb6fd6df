// The disk-interface port on Linux: the present block devices of type disk, listed through
// libudev from sysfs (no udev daemon or database needed), each with its "<bus>#<node>" path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "linux/udev/InterfacePath.h"
#include "platform/DiskInterfaces.h"

class UdevDiskInterfaces : public DiskInterfaces {
public:
    // A snapshot of the disks present now, ordered by the disk's kernel name; disks without a
    // usable node are left out. Null when libudev cannot list the devices.
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override;

    // The same disks as trees of sysfs facts, in the same order.
    static bool ReadPresentDisks(std::vector<DiskDeviceTree>& disks);
};
