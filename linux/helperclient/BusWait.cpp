#include "linux/helperclient/BusWait.h"

#include <cerrno>
#include <cstdint>
#include <limits>

void PollBusWait::Until(sd_bus* bus, const std::function<bool()>& done) {
    while (!done()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return;  // the connection is gone: the call's callback has had its error
        }
        if (processed == 0 && sd_bus_wait(bus, std::numeric_limits<std::uint64_t>::max()) < 0 &&
            errno != EINTR) {
            return;
        }
    }
}
