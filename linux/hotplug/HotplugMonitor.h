// Device hotplug notifications for the window: a libudev netlink monitor on the Qt event
// loop (no thread), watching USB devices and disks and delivering each kernel device event
// as the window device events it stands for (DeviceEventMapping.h), as WM_DEVICECHANGE
// messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "linux/hotplug/DeviceEventMapping.h"
#include "linux/udev/UdevPtr.h"

struct Message;
class QSocketNotifier;

enum class UeventSource : std::uint8_t {
    Automatic,  // the udev daemon's events where it runs, the kernel's otherwise
    Kernel,     // the kernel's own uevents, as they are raised
    Udev,       // the udev daemon's re-broadcast, after its rules have run
};

// The udev daemon runs when its control socket exists (the test libudev itself makes).
bool UdevDaemonRunning();

// The source to listen to. The daemon's events come once the device nodes exist and their
// access rights are set; where no daemon runs (containers, minimal systems) nothing arrives
// on its source and the kernel's events are the only ones.
UeventSource ResolveSource(UeventSource requested, bool udevDaemonRunning);

// One kernel device event as the monitor received it.
struct Uevent {
    std::string action;
    std::string subsystem;
    std::string devtype;
    std::string sysname;
};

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
    UeventSource Source() const { return source_; }

private:
    HotplugMonitor(Deliver deliver, UeventSource source);
    bool Start();
    void Drain();
    void DeliverEvent(std::uintptr_t code);

    Deliver deliver_;
    Observer observer_;
    UeventSource source_;
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
