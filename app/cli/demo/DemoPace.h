// Real time for the command-line demo: the simulated clock's waits (the countdown of
// update --wait, the waits for device events) take as long for real as they say, so that a
// person can watch them. Off for scripts and tests (--instant).
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "sim/SimCliPorts.h"

// Sleeps for real as long as the simulated clock moved since `startMs`.
inline void KeepPace(const SimClock& clock, std::uint64_t startMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(clock.NowMs() - startMs));
}

class PacedClock : public Clock {
public:
    explicit PacedClock(SimClock& clock) : clock_(clock), inner_(clock) {}
    std::uint64_t NowMs() override { return inner_.NowMs(); }
    void SleepMs(std::uint32_t milliseconds) override {
        const std::uint64_t start = clock_.NowMs();
        inner_.SleepMs(milliseconds);
        KeepPace(clock_, start);
    }

private:
    SimClock& clock_;
    SimCliClock inner_;
};

class PacedHotplugEvents : public HotplugEvents {
public:
    PacedHotplugEvents(SimClock& clock, SimHotplugEvents& inner) : clock_(clock), inner_(inner) {}
    bool Start() override { return inner_.Start(); }
    bool WaitForEvent(std::uint32_t timeoutMs) override {
        const std::uint64_t start = clock_.NowMs();
        const bool arrived = inner_.WaitForEvent(timeoutMs);
        KeepPace(clock_, start);
        return arrived;
    }

private:
    SimClock& clock_;
    SimHotplugEvents& inner_;
};
