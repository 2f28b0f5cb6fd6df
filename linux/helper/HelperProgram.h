// The privileged helper as a program: its event loop, its connection to the system bus, its
// end on SIGTERM or SIGINT, and the service on the ports it is given (the real ones, or the
// simulated ones of the tests' helper).
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>

#include "linux/helper/HelperService.h"
#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ResourceStore.h"

struct HelperPorts {
    DeviceIo& io;
    DeviceHolder* holder;
    DiskInterfaces& disks;
    const ResourceStore& images;
    std::function<bool()> mayHaveChanged;  // the devices may have changed since last asked
    HelperService::OpenError openError;
};

// Serves until the helper has had no client for `idleUs`, or a signal ends it. `onBus` runs
// once the bus is connected, before the name is taken (the tests' helper adds its own object
// there); a negative result ends the program. Returns the exit status.
int RunHelper(const HelperPorts& ports, std::uint64_t idleUs,
              const std::function<int(sd_bus*)>& onBus = {});
