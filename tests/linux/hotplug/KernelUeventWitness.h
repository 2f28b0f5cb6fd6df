// The kernel's device events as a test sees them for itself: a netlink socket of its own on
// the kernel's uevent group, apart from the monitor under test and from libudev. It tells
// whether the kernel's event for a device reached the process at all, so that a test skips
// only where the machine delivers no events, and fails where they came and the monitor missed
// them.
#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned kKernelUeventGroup = 1;
// A uevent is at most the kernel's uevent buffer (2 KiB); room to spare.
inline constexpr std::size_t kUeventMessageBytes = 8192;
// Why a test skips when the witness saw nothing.
inline constexpr const char* kNoKernelUevents =
    "the kernel's uevents do not reach this process (its own netlink socket saw none)";

class KernelUeventWitness {
public:
    // Null when the socket cannot be opened or joined to the group.
    static std::unique_ptr<KernelUeventWitness> Open() {
        const int fd =
            socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (fd < 0) {
            return nullptr;
        }
        std::unique_ptr<KernelUeventWitness> witness(new KernelUeventWitness(fd));
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = kKernelUeventGroup;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return nullptr;
        }
        return witness;
    }
    ~KernelUeventWitness() { close(fd_); }
    KernelUeventWitness(const KernelUeventWitness&) = delete;
    KernelUeventWitness& operator=(const KernelUeventWitness&) = delete;

    // Forgets the events received so far, so that the next look sees only later ones.
    void Forget() {
        Receive();
        seen_.clear();
    }

    // True once the kernel has sent an event with `action` for the device named `sysname`
    // since the last Forget().
    bool Saw(std::string_view action, std::string_view sysname) {
        Receive();
        for (const Event& event : seen_) {
            if (event.action == action && event.sysname == sysname) {
                return true;
            }
        }
        return false;
    }

private:
    struct Event {
        std::string action;
        std::string sysname;
    };

    explicit KernelUeventWitness(int fd) : fd_(fd) {}

    // Takes every queued message. Each is "<action>@<devpath>" and then KEY=VALUE fields,
    // every one ended by a zero byte; the header is all a witness needs.
    void Receive() {
        std::vector<char> message(kUeventMessageBytes);
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderSize = sizeof sender;
            const ssize_t got = recvfrom(fd_, message.data(), message.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (got < 0 && errno == ENOBUFS) {
                continue;  // some were lost to a full buffer; later ones still count
            }
            if (got <= 0) {
                return;
            }
            if (sender.nl_pid != 0) {
                continue;  // not the kernel's
            }
            const std::string_view header(message.data(),
                                          strnlen(message.data(), static_cast<std::size_t>(got)));
            const std::size_t at = header.find('@');
            const std::size_t slash = header.rfind('/');
            if (at == std::string_view::npos || slash == std::string_view::npos || slash < at) {
                continue;
            }
            seen_.push_back(
                {std::string(header.substr(0, at)), std::string(header.substr(slash + 1))});
        }
    }

    int fd_;
    std::vector<Event> seen_;
};
