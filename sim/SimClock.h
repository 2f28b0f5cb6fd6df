// Simulated time, shared by the simulated ports: sleeps and device latency advance it, and
// scripted timers fire by it. No simulated wait takes real time.
#pragma once

#include <cstdint>

class SimClock {
public:
    std::uint64_t NowMs() const { return now_; }
    void Advance(std::uint64_t ms) { now_ += ms; }

private:
    std::uint64_t now_ = 0;
};
