// Where the window's device notifications come from. The Qt port watches no devices itself:
// the program hands it a source, the machine's hotplug monitor (app/linux) or the demo's
// simulated devices (app/demo).
#pragma once

#include <functional>
#include <memory>

#include "platform/WindowMessages.h"

class DeviceEventSource {
public:
    // Takes each device change as a kWmDeviceChange message with its device event in WParam.
    using Deliver = std::function<void(Message&)>;
    // Device changes are delivered while it is held.
    using Registration = std::shared_ptr<void>;

    virtual ~DeviceEventSource() = default;

    // Starts delivering device changes to `deliver` from the event loop of the calling
    // thread; null when it cannot.
    virtual Registration Register(Deliver deliver) = 0;
};
