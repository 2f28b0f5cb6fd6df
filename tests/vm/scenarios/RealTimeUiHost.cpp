#include "tests/vm/scenarios/RealTimeUiHost.h"

#include <algorithm>

#include "ui/fwupdate_main.h"

RealTimeUiHost::RealTimeUiHost(SimClock& clock, UeventListener& listener)
    : ScriptedUiHost(clock),
      clock_(clock),
      origin_(Clock::now() - std::chrono::milliseconds(clock.NowMs())),
      feed_(listener, [this](Message& message) {
          // The message arrives now: timers it starts count from the real time.
          SyncClock();
          if (Form1 != nullptr) {
              Form1->Dispatch(message);
          }
      }) {}

std::uint64_t RealTimeUiHost::MsAt(Clock::time_point at) const {
    return static_cast<std::uint64_t>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_).count()));
}

RealTimeUiHost::Clock::time_point RealTimeUiHost::AtMs(std::uint64_t ms) const {
    return origin_ + std::chrono::milliseconds(ms);
}

void RealTimeUiHost::SyncClock() {
    const std::uint64_t now = MsAt(Clock::now());
    if (now > clock_.NowMs()) {
        clock_.Advance(now - clock_.NowMs());
    }
}

void RealTimeUiHost::ProcessMessages() {
    SyncClock();
    feed_.Pump(std::chrono::milliseconds(0));
    ScriptedUiHost::ProcessMessages();
}

void RealTimeUiHost::Turn(Clock::time_point deadline) {
    SyncClock();
    AdvanceTime(0);  // the timers due by now
    Clock::time_point wake = deadline;
    if (const std::uint64_t due = TimerDueAt(kRefreshTimerId); due != 0) {
        wake = std::min(wake, AtMs(due));
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
    feed_.Pump(std::max(wait, std::chrono::milliseconds(0)));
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
        Turn(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
    return true;
}
