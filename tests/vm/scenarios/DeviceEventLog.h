// What the hotplug monitor saw and delivered to the window: each kernel event it received,
// and each device-change message it made of one, with the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ObservedUevent {
    std::string action;
    std::string subsystem;
    std::string devtype;
    std::string sysname;
    std::chrono::steady_clock::time_point at;

    std::string Text() const {  // "remove usb/usb_device"
        return action + " " + subsystem + (devtype.empty() ? "" : "/" + devtype);
    }
};

struct DeliveredEvent {
    ObservedUevent uevent;  // the kernel event it was made of
    std::uintptr_t code;    // the DBT_ event
    std::chrono::steady_clock::time_point at;
    // The window's clock when the message reached it, in its timers' milliseconds, and how
    // many timer events the window had recorded by then: the refresh timer it starts counts
    // from this reading, and the events recorded later are those after the message.
    std::uint64_t clockMs = 0;
    std::size_t timerEventsBefore = 0;
};

class DeviceEventLog {
public:
    void Received(ObservedUevent event) { received_.push_back(std::move(event)); }
    void Delivered(std::uintptr_t code, std::uint64_t clockMs, std::size_t timerEventsBefore) {
        delivered_.push_back({received_.empty() ? ObservedUevent{} : received_.back(), code,
                              std::chrono::steady_clock::now(), clockMs, timerEventsBefore});
    }
    const std::vector<ObservedUevent>& Received() const { return received_; }
    const std::vector<DeliveredEvent>& Delivered() const { return delivered_; }
    void Clear() {
        received_.clear();
        delivered_.clear();
    }

private:
    std::vector<ObservedUevent> received_;
    std::vector<DeliveredEvent> delivered_;
};
