// How a client waits for a call to the helper that may take long (an update session, which
// waits for polkit and perhaps for a person to authenticate): the command-line program polls
// the bus, the window runs its own event loop meanwhile (QtBusWait.h).
#pragma once

#include <systemd/sd-bus.h>

#include <functional>

class BusWait {
public:
    virtual ~BusWait() = default;
    // Dispatches the bus until `done` holds.
    virtual void Until(sd_bus* bus, const std::function<bool()>& done) = 0;
};

// Waits in poll(2) on the bus alone.
class PollBusWait : public BusWait {
public:
    void Until(sd_bus* bus, const std::function<bool()>& done) override;
};
