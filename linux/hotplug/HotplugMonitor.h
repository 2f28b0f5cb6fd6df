// Device hotplug notifications for the window: the kernel device events of a UeventMonitor
// on the Qt event loop (no thread), each delivered as the window device events it stands
// for, as WM_DEVICECHANGE messages.
#pragma once

#include <functional>
#include <memory>

#include "linux/hotplug/UeventMonitor.h"

struct Message;
class QSocketNotifier;

class HotplugMonitor {
public:
    using Deliver = std::function<void(Message&)>;
    using Observer = std::function<void(const Uevent&, const DeviceEvents&)>;

    // Starts listening; `deliver` receives every device event from the Qt event loop of the
    // calling thread. Null when the monitor cannot be set up.
    static std::unique_ptr<HotplugMonitor> Create(Deliver deliver,
                                                  UeventSource source = UeventSource::Automatic);
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    // Sees every received kernel event with the device events it was mapped to, before they
    // are delivered.
    void SetObserver(Observer observer) { observer_ = std::move(observer); }
    UeventSource Source() const { return uevents_->Source(); }

private:
    HotplugMonitor(Deliver deliver, std::unique_ptr<UeventMonitor> uevents);
    void Drain();

    Deliver deliver_;
    Observer observer_;
    std::unique_ptr<UeventMonitor> uevents_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
