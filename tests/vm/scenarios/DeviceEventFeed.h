// The kernel's device events delivered to the window as the device-change messages they stand
// for (a USB device removed: DBT_DEVICEREMOVECOMPLETE, then DBT_DEVNODES_CHANGED; a USB
// device or a disk added, or a disk removed: DBT_DEVNODES_CHANGED), with a record of both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/vm/scenarios/UeventListener.h"

struct Message;

struct DeliveredEvent {
    KernelUevent uevent;
    std::uintptr_t code;  // the DBT_ event delivered
    std::chrono::steady_clock::time_point at;
};

class DeviceEventFeed {
public:
    using Deliver = std::function<void(Message&)>;

    DeviceEventFeed(UeventListener& listener, Deliver deliver)
        : listener_(listener), deliver_(std::move(deliver)) {}

    // Waits up to `timeout` for the first event, then delivers everything pending.
    void Pump(std::chrono::milliseconds timeout);

    // Drops the events that are pending, unseen: those before the window existed.
    void DiscardPending() { listener_.DrainUntilQuiet(std::chrono::milliseconds(0)); }

    const std::vector<KernelUevent>& Received() const { return received_; }
    const std::vector<DeliveredEvent>& Delivered() const { return delivered_; }
    void ClearRecord() {
        received_.clear();
        delivered_.clear();
    }

private:
    UeventListener& listener_;
    Deliver deliver_;
    std::vector<KernelUevent> received_;
    std::vector<DeliveredEvent> delivered_;
};
