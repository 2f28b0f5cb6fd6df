/*
 * Ties a simulated clock to the steady clock through a fixed origin, so that timers set in
 * simulated milliseconds fall due in real time. RunFor and RunUntil repeat Turn, which fires due
 * timers, waits in the Qt event loop until an event, the refresh timer or the deadline, then
 * catches the clock up and fires again. Hotplug messages arrive inside that event loop and are
 * logged before they go to the form.
 */
#include "tests/vm/scenarios/RealTimeUiHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "ui/fwupdate_main.h"

// The origin is set back by the clock's present reading: at 5000 ms it lies 5 s in the past, so
// MsAt of the present moment starts at 5000.
RealTimeUiHost::RealTimeUiHost(SimClock& clock)
    : ScriptedUiHost(clock),
      clock_(clock),
      origin_(Clock::now() - std::chrono::milliseconds(clock.NowMs())) {}

RealTimeUiHost::~RealTimeUiHost() = default;

// Moments before the origin read as 0 instead of wrapping to a huge unsigned value.
std::uint64_t RealTimeUiHost::MsAt(Clock::time_point at) const {
    return static_cast<std::uint64_t>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_).count()));
}

RealTimeUiHost::Clock::time_point RealTimeUiHost::AtMs(std::uint64_t ms) const {
    return origin_ + std::chrono::milliseconds(ms);
}

void RealTimeUiHost::SyncClock() {
    const std::uint64_t now = MsAt(Clock::now());
    // The clock is only moved forward here; the check also keeps the unsigned difference from
    // wrapping.
    if (now > clock_.NowMs()) {
        clock_.Advance(now - clock_.NowMs());
    }
}

NotificationHandle RealTimeUiHost::RegisterUsbNotification() {
    ScriptedUiHost::RegisterUsbNotification();
    monitor_ = HotplugMonitor::Create([this](Message& message) {
        // The message arrives now: timers it starts count from the real time.
        SyncClock();
        events_.Delivered(message.WParam, clock_.NowMs(), TimerEvents().size());
        if (TForm1* form = Form()) {
            form->Dispatch(message);
        }
    });
    if (!monitor_) {
        return nullptr;
    }
    monitor_->SetObserver([this](const Uevent& event, const DeviceEvents&) {
        events_.Received(
            {event.action, event.subsystem, event.devtype, event.sysname, Clock::now()});
    });
    return monitor_.get();
}

void RealTimeUiHost::UnregisterUsbNotification(NotificationHandle handle) {
    ScriptedUiHost::UnregisterUsbNotification(handle);
    if (handle != nullptr && handle == monitor_.get()) {
        monitor_.reset();
    }
}

void RealTimeUiHost::ProcessMessages() {
    SyncClock();
    QCoreApplication::processEvents();
    ScriptedUiHost::ProcessMessages();
}

void RealTimeUiHost::Turn(Clock::time_point deadline) {
    SyncClock();
    AdvanceTime(0);  // the timers due by now
    Clock::time_point wake = deadline;
    // A due time of 0 is taken as no timer, which leaves the deadline as the wake time.
    if (const std::uint64_t due = TimerDueAt(kRefreshTimerId); due != 0) {
        wake = std::min(wake, AtMs(due));
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
    // Waits for the monitor's next event, or until the timer or deadline is due.
    QTimer waker;
    waker.setSingleShot(true);
    waker.start(static_cast<int>(std::max<long long>(0, wait.count())));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    SyncClock();
    AdvanceTime(0);
}

void RealTimeUiHost::RunFor(std::chrono::milliseconds duration) {
    const Clock::time_point deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        Turn(deadline);
    }
}

bool RealTimeUiHost::RunUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // Slices of at most 50 ms let `done` be checked again even when no event arrives.
        Turn(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
    return true;
}
