#include "linux/hotplug/UeventMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/WindowMessages.h"

namespace {

constexpr const char* kUdevControlSocket = "/run/udev/control";
// Room for a burst of events (a hub with several disks) between two looks at the socket.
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

std::unique_ptr<UeventMonitor> UeventMonitor::Create(UeventSource source) {
    std::unique_ptr<UeventMonitor> monitor(
        new UeventMonitor(ResolveSource(source, UdevDaemonRunning())));
    if (!monitor->Start()) {
        return nullptr;
    }
    return monitor;
}

bool UeventMonitor::Start() {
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
    return udev_monitor_enable_receiving(monitor_.get()) >= 0 && Fd() >= 0;
}

int UeventMonitor::Fd() const {
    return udev_monitor_get_fd(monitor_.get());
}

void UeventMonitor::Drain(const Handler& handler) {
    // The socket is non-blocking: take every queued event, then return.
    for (;;) {
        errno = 0;
        const UdevPtr<udev_device> device(udev_monitor_receive_device(monitor_.get()));
        if (!device) {
            if (errno == ENOBUFS) {
                // Events were lost to a full buffer: something changed, refresh anyway.
                DeviceEvents lost;
                lost.Add(kDbtDevNodesChanged);
                handler(Uevent{}, lost);
                continue;
            }
            return;
        }
        const Uevent event{UdevText(udev_device_get_action(device.get())),
                           UdevText(udev_device_get_subsystem(device.get())),
                           UdevText(udev_device_get_devtype(device.get())),
                           UdevText(udev_device_get_sysname(device.get()))};
        handler(event, MapUevent(event.action, event.subsystem, event.devtype));
    }
}

bool UeventMonitor::WaitReadable(std::uint32_t timeoutMs) const {
    pollfd socket{Fd(), POLLIN, 0};
    const int timeout = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
    // A signal ends the wait early, as no event: the caller looks at its clock and its
    // signals and waits again.
    return poll(&socket, 1, timeout) > 0 && (socket.revents & POLLIN) != 0;
}
