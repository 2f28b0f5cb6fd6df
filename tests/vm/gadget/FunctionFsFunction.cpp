/*
 * Ties a mass-storage function to the kernel through ep0 and two bulk files. Open prepares them,
 * RunControl turns ep0 events into shared state on one thread, and Receive and Send move data on
 * another. The threads meet in enabled_ and resets_, which change under mutex_ and are announced
 * through changed_. A class reset also signals the bulk thread, so that thread must have called
 * BindBulkThread first.
 */
#include "tests/vm/gadget/FunctionFsFunction.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/vm/gadget/FunctionFsDescriptors.h"

namespace {

// Class requests of the Bulk-Only Transport (interface recipient).
constexpr std::uint8_t kGetMaxLunType = USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
constexpr std::uint8_t kResetType = USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
constexpr std::uint8_t kGetMaxLun = 0xFE;
constexpr std::uint8_t kBulkOnlyReset = 0xFF;
constexpr std::size_t kEventSize = sizeof(usb_functionfs_event);
constexpr std::size_t kEventsPerRead = 4;
constexpr std::size_t kSetupSize = 8;

// Each blob goes out in a single write; a short count is a failure and is not continued.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

UniqueFd OpenFile(const std::string& path, int extraFlags = 0) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | extraFlags));
}

// The signal that interrupts a blocked bulk transfer; its handler does nothing, and it is
// installed without SA_RESTART so that the transfer returns EINTR.
constexpr int kInterruptSignal = SIGUSR1;

// An empty handler is needed: SIG_IGN would not interrupt the blocked call, and the default action
// would end the process.
void IgnoreInterrupt(int) {}

}  // namespace

bool FunctionFsFunction::Open(const std::string& mountDir, std::string& error) {
    struct sigaction action {};
    action.sa_handler = IgnoreInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kInterruptSignal, &action, nullptr);

    ep0_ = OpenFile(mountDir + "/ep0");
    if (!ep0_) {
        error = "cannot open " + mountDir + "/ep0: " + std::strerror(errno);
        return false;
    }
    // FunctionFS takes the descriptors first and the strings second, and the endpoint files exist
    // only after both were accepted.
    if (!WriteAll(ep0_.get(), MassStorageDescriptors()) ||
        !WriteAll(ep0_.get(), MassStorageStrings("Mass Storage"))) {
        error = std::string("ep0 refused the descriptors: ") + std::strerror(errno);
        return false;
    }
    // Non-blocking: while the function is disabled, I/O fails at once instead of waiting for
    // the next host, which must not receive what was meant for the last one.
    bulkIn_ = OpenFile(mountDir + "/" + kBulkInFile, O_NONBLOCK);
    bulkOut_ = OpenFile(mountDir + "/" + kBulkOutFile, O_NONBLOCK);
    if (!bulkIn_ || !bulkOut_) {
        error = "cannot open the bulk endpoints: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

void FunctionFsFunction::SetEnabled(bool enabled) {
    {
        const std::lock_guard lock(mutex_);
        // Changed under the lock so that a waiter cannot miss it between testing its condition and
        // going to sleep.
        enabled_ = enabled;
    }
    changed_.notify_all();
}

void FunctionFsFunction::BindBulkThread() {
    bulkThread_ = pthread_self();
    // Set after the thread id, because Reset tests this flag before it uses the id.
    haveBulkThread_ = true;
}

void FunctionFsFunction::Reset() {
    {
        const std::lock_guard lock(mutex_);
        // Counted before the signal goes out: a transfer that wakes with EINTR and finds the old
        // count would start again instead of failing.
        ++resets_;
    }
    changed_.notify_all();
    if (haveBulkThread_) {
        pthread_kill(bulkThread_, kInterruptSignal);
    }
}

std::uint32_t FunctionFsFunction::Resets() {
    return resets_;
}

std::uint32_t FunctionFsFunction::Enables() {
    return enables_;
}

void FunctionFsFunction::WaitForReset() {
    std::unique_lock lock(mutex_);
    const std::uint32_t seen = resets_;
    // Ends when the count differs from the one on entry, say 3 after 2, or once the function is
    // disabled, as a host that is gone sends no reset. It returns at once if the function is
    // already disabled.
    changed_.wait(lock, [&] { return resets_ != seen || !enabled_; });
}

bool FunctionFsFunction::Enabled() {
    const std::lock_guard lock(mutex_);
    return enabled_;
}

void FunctionFsFunction::WaitEnabled() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return enabled_; });
}

void FunctionFsFunction::RunControl() {
    std::array<std::uint8_t, kEventSize * kEventsPerRead> events{};
    for (;;) {
        const ssize_t count = ::read(ep0_.get(), events.data(), events.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            std::fprintf(stderr, "gadget: ep0 read failed: %s\n", std::strerror(errno));
            return;
        }
        // One read can return several events, so two events of 12 bytes arrive as a count of 24
        // and are handled in order.
        for (std::size_t at = 0; at + kEventSize <= static_cast<std::size_t>(count);
             at += kEventSize) {
            usb_functionfs_event event{};
            // Copied out because the byte buffer promises no alignment for the event type.
            std::memcpy(&event, &events[at], kEventSize);
            switch (event.type) {
                case FUNCTIONFS_ENABLE:
                    // Raised before SetEnabled wakes the waiters, so a thread leaving WaitEnabled
                    // already sees the new count.
                    ++enables_;
                    SetEnabled(true);
                    break;
                case FUNCTIONFS_DISABLE:
                case FUNCTIONFS_UNBIND:
                    SetEnabled(false);
                    break;
                case FUNCTIONFS_SETUP:
                    // The setup packet is the first member of the event, so the event's address is
                    // also the packet's.
                    HandleSetup(&events[at]);
                    break;
                default:
                    break;
            }
        }
    }
}

void FunctionFsFunction::HandleSetup(const std::uint8_t* setup) {
    std::array<std::uint8_t, kSetupSize> request{};
    std::memcpy(request.data(), setup, kSetupSize);
    const std::uint8_t type = request[0];
    const std::uint8_t code = request[1];
    // The length field is little-endian: bytes 01 00 give 1.
    const auto length = static_cast<std::uint16_t>(request[6] | request[7] << 8);
    std::uint8_t byte = 0;
    if (type == kGetMaxLunType && code == kGetMaxLun && length >= 1) {
        const std::uint8_t maxLun = 0;  // one logical unit
        (void)::write(ep0_.get(), &maxLun, 1);
    } else if (type == kResetType && code == kBulkOnlyReset && length == 0) {
        // Comes before the status stage, so the bulk thread has been signalled by the time the
        // host sees the request complete.
        Reset();
        (void)::read(ep0_.get(), &byte, 0);  // status stage
    } else {
        std::fprintf(stderr, "gadget: stalling request %02X %02X\n", type, code);
        // The wrong direction stalls the request.
        if ((type & USB_DIR_IN) != 0) {
            (void)::read(ep0_.get(), &byte, 0);
        } else {
            (void)::write(ep0_.get(), &byte, 0);
        }
    }
}

// A transfer interrupted by a reset fails; one interrupted otherwise starts again.
long FunctionFsFunction::Receive(std::uint8_t* buffer, std::size_t capacity) {
    // Taken before the first attempt. If it is 4 and EINTR arrives with resets_ at 5, the transfer
    // fails; if resets_ is still 4, the read is repeated.
    const std::uint32_t generation = resets_;
    for (;;) {
        const ssize_t count = ::read(bulkOut_.get(), buffer, capacity);
        if (count >= 0) {
            // Zero is a valid result here, an empty transfer, and only negative values mean
            // failure.
            return static_cast<long>(count);
        }
        if (errno != EINTR || resets_ != generation) {
            return -1;
        }
    }
}

bool FunctionFsFunction::Send(const std::uint8_t* data, std::size_t length) {
    const std::uint32_t generation = resets_;
    for (;;) {
        const ssize_t count = ::write(bulkIn_.get(), data, length);
        if (count >= 0) {
            // A partial write counts as failure; the rest is not sent.
            return static_cast<std::size_t>(count) == length;
        }
        if (errno != EINTR || resets_ != generation) {
            return false;
        }
    }
}

std::size_t FunctionFsFunction::MaxPacket() const {
    usb_endpoint_descriptor descriptor{};
    if (::ioctl(bulkIn_.get(), FUNCTIONFS_ENDPOINT_DESC, &descriptor) == 0 &&
        descriptor.wMaxPacketSize != 0) {
        // The low 11 bits hold the packet size, so 0x0200 gives 512.
        return descriptor.wMaxPacketSize & 0x7FF;
    }
    // Reached when the kernel has no descriptor to report, for instance while the function is not
    // enabled.
    return kHighSpeedBulkPacket;
}
