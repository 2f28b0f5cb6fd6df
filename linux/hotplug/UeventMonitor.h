// Kernel device events without an event loop: a libudev netlink monitor watching USB devices
// and disks, each event taken with the window device events it stands for
// (DeviceEventMapping.h). The window's monitor runs it on the Qt event loop; a console program
// waits on its socket directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "linux/hotplug/DeviceEventMapping.h"
#include "linux/udev/UdevPtr.h"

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

class UeventMonitor {
public:
    using Handler = std::function<void(const Uevent&, const DeviceEvents&)>;

    // Starts listening; null when the monitor cannot be set up.
    static std::unique_ptr<UeventMonitor> Create(UeventSource source = UeventSource::Automatic);
    UeventMonitor(const UeventMonitor&) = delete;
    UeventMonitor& operator=(const UeventMonitor&) = delete;

    UeventSource Source() const { return source_; }
    // The non-blocking socket the events arrive on.
    int Fd() const;

    // Takes every queued event and hands each to `handler`. Events lost to a full receive
    // buffer come as one event without names that stands for "device nodes changed".
    void Drain(const Handler& handler);

    // Waits up to `timeoutMs` for an event to be queued; true when one is.
    bool WaitReadable(std::uint32_t timeoutMs) const;

private:
    explicit UeventMonitor(UeventSource source) : source_(source) {}
    bool Start();

    UeventSource source_;
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> monitor_;
};
