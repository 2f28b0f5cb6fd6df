// The scripted user-interface port on real time, with the tool's real hotplug monitor: the
// clock follows the steady clock, every message pump runs the Qt event loop once (which
// delivers the monitor's device-change messages to the window) and the timers that fell due,
// and an idle message loop waits for either. No display is needed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "linux/hotplug/HotplugMonitor.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimClock.h"
#include "tests/vm/scenarios/DeviceEventLog.h"

class RealTimeUiHost : public ScriptedUiHost {
public:
    using Clock = std::chrono::steady_clock;

    explicit RealTimeUiHost(SimClock& clock);
    ~RealTimeUiHost() override;

    void ProcessMessages() override;
    // The registration starts the hotplug monitor, as the tool's own port does.
    NotificationHandle RegisterUsbNotification() override;
    void UnregisterUsbNotification(NotificationHandle handle) override;

    // The window's message loop for `duration` of real time.
    void RunFor(std::chrono::milliseconds duration);
    // The message loop until `done` holds (checked after every turn) or `timeout` passes.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    DeviceEventLog& events() { return events_; }
    bool Monitoring() const { return monitor_ != nullptr; }
    // The simulated clock's reading for a point of real time, and back.
    std::uint64_t MsAt(Clock::time_point at) const;
    Clock::time_point AtMs(std::uint64_t ms) const;

private:
    void SyncClock();
    void Turn(Clock::time_point deadline);

    SimClock& clock_;
    Clock::time_point origin_;
    DeviceEventLog events_;
    std::unique_ptr<HotplugMonitor> monitor_;
};
