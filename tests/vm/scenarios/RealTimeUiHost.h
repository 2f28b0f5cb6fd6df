// The scripted user-interface port on real time: its clock follows the steady clock, every
// message pump delivers the kernel's pending device events and the timers that fell due, and
// an idle message loop waits for either. No display is needed.
#pragma once

#include <chrono>
#include <functional>

#include "sim/ScriptedUiHost.h"
#include "sim/SimClock.h"
#include "tests/vm/scenarios/DeviceEventFeed.h"

class RealTimeUiHost : public ScriptedUiHost {
public:
    using Clock = std::chrono::steady_clock;

    RealTimeUiHost(SimClock& clock, UeventListener& listener);

    void ProcessMessages() override;

    // The window's message loop for `duration` of real time.
    void RunFor(std::chrono::milliseconds duration);
    // The message loop until `done` holds (checked after every turn) or `timeout` passes.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    DeviceEventFeed& feed() { return feed_; }
    // The simulated clock's reading for a point of real time, and back.
    std::uint64_t MsAt(Clock::time_point at) const;
    Clock::time_point AtMs(std::uint64_t ms) const;

private:
    void SyncClock();
    void Turn(Clock::time_point deadline);

    SimClock& clock_;
    Clock::time_point origin_;
    DeviceEventFeed feed_;
};
