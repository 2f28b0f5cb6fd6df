// What the hotplug monitor saw and delivered to the window: each kernel event it received,
// and each device-change message it made of one, with the time.
#pragma once

#include <chrono>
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
};

class DeviceEventLog {
public:
    void Received(ObservedUevent event) { received_.push_back(std::move(event)); }
    void Delivered(std::uintptr_t code) {
        delivered_.push_back({received_.empty() ? ObservedUevent{} : received_.back(), code,
                              std::chrono::steady_clock::now()});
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
