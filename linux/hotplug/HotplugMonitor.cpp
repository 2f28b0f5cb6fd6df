#include "linux/hotplug/HotplugMonitor.h"

#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "ui/fwupdate_main.h"

namespace {

constexpr const char* kUdevControlSocket = "/run/udev/control";
// Room for a burst of events (a hub with several disks) between two turns of the event loop.
constexpr int kReceiveBufferBytes = 1024 * 1024;

struct Watched {
    const char* subsystem;
    const char* devtype;
};
constexpr Watched kWatched[] = {{"usb", "usb_device"}, {"block", "disk"}};

}  // namespace

bool UdevDaemonRunning() {
    return access(kUdevControlSocket, F_OK) == 0;
}

UeventSource ResolveSource(UeventSource requested, bool udevDaemonRunning) {
    if (requested != UeventSource::Automatic) {
        return requested;
    }
    return udevDaemonRunning ? UeventSource::Udev : UeventSource::Kernel;
}

HotplugMonitor::HotplugMonitor(Deliver deliver, UeventSource source)
    : deliver_(std::move(deliver)), source_(source) {}

HotplugMonitor::~HotplugMonitor() = default;

std::unique_ptr<HotplugMonitor> HotplugMonitor::Create(Deliver deliver, UeventSource source) {
    std::unique_ptr<HotplugMonitor> monitor(
        new HotplugMonitor(std::move(deliver), ResolveSource(source, UdevDaemonRunning())));
    if (!monitor->Start()) {
        return nullptr;
    }
    return monitor;
}

bool HotplugMonitor::Start() {
    udev_.reset(udev_new());
    if (!udev_) {
        return false;
    }
    const char* group = source_ == UeventSource::Udev ? "udev" : "kernel";
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), group));
    if (!monitor_) {
        return false;
    }
    for (const Watched& watched : kWatched) {
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), watched.subsystem,
                                                            watched.devtype) < 0) {
            return false;
        }
    }
    // Enlarging the buffer needs a privilege; without it the default size serves.
    (void)udev_monitor_set_receive_buffer_size(monitor_.get(), kReceiveBufferBytes);
    if (udev_monitor_enable_receiving(monitor_.get()) < 0) {
        return false;
    }
    const int fd = udev_monitor_get_fd(monitor_.get());
    if (fd < 0) {
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    return true;
}

void HotplugMonitor::Drain() {
    // The socket is non-blocking: take every queued event, then return to the event loop.
    for (;;) {
        errno = 0;
        const UdevPtr<udev_device> device(udev_monitor_receive_device(monitor_.get()));
        if (!device) {
            if (errno == ENOBUFS) {
                // Events were lost to a full buffer: something changed, refresh anyway.
                DeliverEvent(kDbtDevNodesChanged);
                continue;
            }
            return;
        }
        const Uevent event{UdevText(udev_device_get_action(device.get())),
                           UdevText(udev_device_get_subsystem(device.get())),
                           UdevText(udev_device_get_devtype(device.get())),
                           UdevText(udev_device_get_sysname(device.get()))};
        const DeviceEvents events = MapUevent(event.action, event.subsystem, event.devtype);
        if (observer_) {
            observer_(event, events);
        }
        for (std::size_t i = 0; i < events.count; ++i) {
            DeliverEvent(events.codes[i]);
        }
    }
}

void HotplugMonitor::DeliverEvent(std::uintptr_t code) {
    Message message{kWmDeviceChange, code, 0, 0};
    if (deliver_) {
        deliver_(message);
    }
}
