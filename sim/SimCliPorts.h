// The command-line program's ports for tests and benchmarks: a console with scripted input,
// the simulated clock, device events delivered on it by a script, signals raised on demand,
// and open failures set up per test (the instance lock is sim/SimInstanceLock.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/CliPorts.h"
#include "sim/SimClock.h"

class SimConsole : public Console {
public:
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;
    bool ErrorIsTerminal() const override { return errorTerminal; }
    bool OutputIsError() const override { return sameStream; }
    std::unique_ptr<Terminal> OpenTerminal() override;

    std::string out;
    std::string err;
    std::string both;  // the two streams as one, in order
    bool errorTerminal = false;
    bool sameStream = false;  // standard output and error are one file

    // The person's terminal, where there is one: what it showed and the lines typed on it
    // (end of input after the last).
    bool terminal = false;
    std::string terminalShown;
    std::deque<std::string> input;
    std::function<void()> onReadLine;  // runs as a line is asked for, while the question is open
    int linesRead = 0;
    int terminalsOpened = 0;
};

class SimCliClock : public Clock {
public:
    explicit SimCliClock(SimClock& clock) : clock_(clock) {}
    std::uint64_t NowMs() override { return clock_.NowMs(); }
    void SleepMs(std::uint32_t milliseconds) override {
        clock_.Advance(milliseconds);
        if (afterSleep) {
            afterSleep();
        }
    }

    std::function<void()> afterSleep;  // what changed meanwhile, set by a test

private:
    SimClock& clock_;
};

// Device events on the simulated clock: scripted actions (a plug, an unplug, a power cycle
// through SimHotplug) run when a wait reaches their time, and the events they raise end it.
class SimHotplugEvents : public HotplugEvents {
public:
    explicit SimHotplugEvents(SimClock& clock) : clock_(clock) {}

    // Runs `action` when the simulated clock reaches `atMs`.
    void At(std::uint64_t atMs, std::function<void()> action);
    // For SimHotplug: one device event raised now.
    void Raise() { pending_ += started_ ? 1 : 0; }

    bool Start() override;
    bool WaitForEvent(std::uint32_t timeoutMs) override;

    bool unavailable = false;  // Start fails, as where events cannot be followed
    int waits = 0;

private:
    SimClock& clock_;
    std::multimap<std::uint64_t, std::function<void()>> script_;
    bool started_ = false;
    int pending_ = 0;
};

// Signals raised by a test: one raised while held is kept for Release; one raised outside
// a hold would have ended the program, which is recorded.
class SimSignalHold : public SignalHold {
public:
    void Hold() override;
    bool Release() override;
    void Raise();

    std::function<void()> onHold;  // runs as a hold begins, as the update starts

    bool holding = false;
    bool heldSignal = false;
    int holds = 0;
    int endedProgram = 0;  // signals raised outside a hold
};

class SimOpenFailureReasons : public OpenFailureReasons {
public:
    std::string ReasonFor(std::string_view interfacePath) const override;
    std::map<std::string, std::string, std::less<>> reasons;
};
