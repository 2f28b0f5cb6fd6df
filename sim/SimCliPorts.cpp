/*
 * Plays scripted input, device events and signals to the command-line program on simulated time.
 * Device events count only after a successful Start, and a wait runs scripted actions in time
 * order until one raises an event or the timeout passes.
 */
#include "sim/SimCliPorts.h"

namespace {

class SimTerminal : public Terminal {
public:
    explicit SimTerminal(SimConsole& console) : console_(console) {}
    void Write(std::string_view text) override { console_.terminalShown.append(text); }
    bool ReadLine(std::string& line) override {
        // Runs before the empty check, so the callback can still supply the line being asked for.
        if (console_.onReadLine) {
            console_.onReadLine();
        }
        if (console_.input.empty()) {
            return false;
        }
        line = console_.input.front();
        console_.input.pop_front();
        ++console_.linesRead;
        return true;
    }

private:
    SimConsole& console_;
};

}  // namespace

void SimConsole::Out(std::string_view text) {
    out.append(text);
    both.append(text);
}

void SimConsole::Err(std::string_view text) {
    err.append(text);
    both.append(text);
}

std::unique_ptr<Terminal> SimConsole::OpenTerminal() {
    ++terminalsOpened;
    if (!terminal) {
        return nullptr;
    }
    return std::make_unique<SimTerminal>(*this);
}

void SimHotplugEvents::At(std::uint64_t atMs, std::function<void()> action) {
    script_.emplace(atMs, std::move(action));
}

bool SimHotplugEvents::Start() {
    started_ = !unavailable;
    return started_;
}

// Waiting 500 ms from time 100, with an event scripted at 300, returns true at 300. Several
// pending events end just one wait.
bool SimHotplugEvents::WaitForEvent(std::uint32_t timeoutMs) {
    ++waits;
    const std::uint64_t end = clock_.NowMs() + timeoutMs;
    while (pending_ == 0) {
        const auto next = script_.begin();
        if (next == script_.end() || next->first > end) {
            clock_.Advance(end - clock_.NowMs());
            return false;
        }
        if (next->first > clock_.NowMs()) {
            clock_.Advance(next->first - clock_.NowMs());
        }
        // Copied and erased before it runs, so an action that schedules or waits again cannot run
        // twice.
        const std::function<void()> action = next->second;
        script_.erase(next);
        action();
    }
    pending_ = 0;
    return true;
}

void SimSignalHold::Hold() {
    holding = true;
    heldSignal = false;
    ++holds;
    // Runs with the hold already in force, so a signal raised here is kept rather than counted as
    // ending the program.
    if (onHold) {
        onHold();
    }
}

bool SimSignalHold::Release() {
    holding = false;
    return heldSignal;
}

void SimSignalHold::Raise() {
    if (holding) {
        heldSignal = true;
    } else {
        ++endedProgram;
    }
}

std::string SimOpenFailureReasons::ReasonFor(std::string_view interfacePath) const {
    const auto found = reasons.find(interfacePath);
    return found != reasons.end() ? found->second : std::string();
}
