// The simulated device holder: records when each device was held and released, counted in the
// exchanges the simulated port had made by then; refuses the update when a test says so, as
// the helper refuses a session.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/DeviceHold.h"
#include "sim/SimDeviceIo.h"

class SimDeviceHolder : public DeviceHolder {
public:
    struct Event {
        std::string path;
        bool held;              // held, or released
        std::size_t exchanges;  // the exchanges made before it
        bool operator==(const Event&) const = default;
    };

    explicit SimDeviceHolder(const SimDeviceIo& io) : io_(io) {}

    DeviceHoldResult Hold(const char* path) override {
        events.push_back({path, true, io_.Exchanges().size()});
        return {refusal.empty(), refusal};
    }
    void Release(const char* path) override {
        events.push_back({path, false, io_.Exchanges().size()});
    }

    std::vector<Event> events;
    std::string refusal;  // set: every hold refuses the update with it

private:
    const SimDeviceIo& io_;
};
