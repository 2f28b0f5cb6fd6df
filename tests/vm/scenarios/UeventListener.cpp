/*
 * Joins the kernel's own uevent multicast over netlink and turns each datagram into a
 * KernelUevent. Open must succeed before Next or DrainUntilQuiet can deliver anything, because
 * both read the one non-blocking socket it creates. Next waits in poll, takes one datagram and
 * parses it; DrainUntilQuiet repeats Next until a wait brings no event.
 */
#include "tests/vm/scenarios/UeventListener.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kKernelGroup = 1;
constexpr std::size_t kMessageCapacity = 8192;
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

}  // namespace

std::string KernelUevent::Text() const {
    return action + " " + subsystem + (devtype.empty() ? "" : "/" + devtype);
}

bool UeventListener::Open() {
    fd_.Reset(
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
    if (!fd_) {
        return false;
    }
    (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer,
                       sizeof kReceiveBuffer);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    return ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::optional<KernelUevent> UeventListener::Next(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_.get(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    // One byte is held back from recv so that the terminator written below always fits and strlen
    // stops inside the buffer.
    char message[kMessageCapacity];
    const ssize_t length = ::recv(fd_.get(), message, sizeof message - 1, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    message[length] = '\0';
    KernelUevent event;
    // This is the time of reading, so an event that waited in the socket's queue is stamped later
    // than the kernel raised it.
    event.at = std::chrono::steady_clock::now();
    // "action@devpath" then NUL-separated KEY=value fields.
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(message + at)) + 1) {
        // A field without '=' gets an empty key and is passed over, as "remove@/devices/x" is;
        // "ACTION=remove" splits into "ACTION" and "remove".
        const std::string field = message + at;
        const std::size_t equals = field.find('=');
        const std::string key = equals == std::string::npos ? "" : field.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
        if (key == "ACTION") {
            event.action = value;
        } else if (key == "DEVPATH") {
            event.devpath = value;
        } else if (key == "SUBSYSTEM") {
            event.subsystem = value;
        } else if (key == "DEVTYPE") {
            event.devtype = value;
        }
    }
    return event;
}

std::vector<KernelUevent> UeventListener::DrainUntilQuiet(std::chrono::milliseconds quiet) {
    std::vector<KernelUevent> events;
    while (auto event = Next(quiet)) {
        events.push_back(*event);
    }
    return events;
}
