// The window's device notifications in the demo: the device events its simulated devices
// raise, not the machine's own hotplug events.
#pragma once

#include <cstdint>
#include <memory>

#include "qt/DeviceEventSource.h"

class DemoDeviceEvents : public DeviceEventSource {
public:
    Registration Register(Deliver deliver) override {
        auto registration = std::make_shared<Deliver>(std::move(deliver));
        registered_ = registration;
        return registration;
    }

    // Delivers one device event to the window while it is registered.
    void Raise(std::uintptr_t event) const {
        if (const std::shared_ptr<Deliver> deliver = registered_.lock()) {
            Message message{kWmDeviceChange, event, 0, 0};
            (*deliver)(message);
        }
    }

private:
    std::weak_ptr<Deliver> registered_;
};
