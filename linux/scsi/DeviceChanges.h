// Whether the kernel's devices may have changed: what lets the transport keep facts about a
// node (the block device behind an sg node) between commands, and drop them when a device
// comes or goes.
#pragma once

#include "linux/scsi/UniqueFd.h"

class DeviceChanges {
public:
    virtual ~DeviceChanges() = default;
    // True when a device was added, removed or changed since the last call, or when that
    // cannot be known (no source of events, events lost).
    virtual bool SinceLastLook() = 0;
};

// The kernel's own device events, from its uevent netlink group, read without blocking. A
// device cannot go away, nor another take its node's name, without the kernel having queued
// the removal's event first, so a look after such a change always reports it. Where the
// socket cannot be had, every look says that something may have changed.
class KernelDeviceEvents : public DeviceChanges {
public:
    KernelDeviceEvents();
    bool SinceLastLook() override;

private:
    UniqueFd socket_;
};
