#include "linux/scsi/DeviceChanges.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

// The multicast group of the kernel's uevents (udev's own re-broadcast is group 2).
constexpr unsigned kKernelUeventGroup = 1;
// A storm of events is not read to its end: past this many, a change is reported anyway.
constexpr int kMaxEventsPerLook = 1024;

}  // namespace

KernelDeviceEvents::KernelDeviceEvents()
    : socket_(
          ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {
    if (!socket_) {
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelUeventGroup;
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        socket_.Reset();
    }
}

bool KernelDeviceEvents::SinceLastLook() {
    if (!socket_) {
        return true;
    }
    bool changed = false;
    for (int i = 0; i < kMaxEventsPerLook; ++i) {
        // Only whether an event came matters: a datagram read into one byte is taken whole.
        char first = 0;
        if (::recv(socket_.get(), &first, sizeof first, MSG_DONTWAIT) >= 0) {
            changed = true;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return changed;
        }
        // ENOBUFS: the queue overflowed and events were lost. Any other error leaves the
        // socket's word in doubt as well.
        if (errno != EINTR) {
            return true;
        }
    }
    return true;
}
