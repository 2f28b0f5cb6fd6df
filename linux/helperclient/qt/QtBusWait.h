// The window's wait for a long call to the helper (an update session, while polkit asks the
// person): Qt's event loop runs meanwhile, dispatching the bus through its descriptor, so the
// window repaints and takes its timers and device events; user input waits, as it would while
// the update runs.
#pragma once

#include "linux/helperclient/BusWait.h"

class QtBusWait : public BusWait {
public:
    void Until(sd_bus* bus, const std::function<bool()>& done) override;
};
