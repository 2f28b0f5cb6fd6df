// The window's device notifications on Linux: the kernel's device events, through the hotplug
// monitor on the Qt event loop.
#pragma once

#include "linux/hotplug/HotplugMonitor.h"
#include "qt/DeviceEventSource.h"

class HotplugDeviceEvents : public DeviceEventSource {
public:
    // The monitor itself is the registration; null when it cannot be set up.
    Registration Register(Deliver deliver) override {
        return HotplugMonitor::Create(std::move(deliver));
    }
};
