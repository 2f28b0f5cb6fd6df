/*
 * Builds the helper's run from the bottom up: event loop, blocked signals, system bus connection,
 * then the device guard and the service, which take the ports from the caller. Everything after
 * that happens in callbacks from the loop, and a setup step checked with Fail ends the run with
 * status 1.
 */
#include "linux/helper/HelperProgram.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "linux/helperclient/HelperBusNames.h"
#include "linux/helperclient/SdBusPtr.h"

namespace {

// sd-bus and sd-event report failure as a negative errno, so the sign is turned for strerror: -13
// prints the text of 13.
int Fail(const char* what, int error) {
    std::fprintf(stderr, "%s: %s: %s\n", kHelperProgram, what, std::strerror(-error));
    return 1;
}

}  // namespace

int RunHelper(const HelperPorts& ports, std::uint64_t idleUs,
              const std::function<int(sd_bus*)>& onBus) {
    sd_event* rawEvent = nullptr;
    if (const int r = sd_event_new(&rawEvent); r < 0) {
        return Fail("cannot set up its event loop", r);
    }
    const SdEventPtr event(rawEvent);
    // SIGTERM (systemd stopping it) and SIGINT end the loop; an update in progress ends with
    // the request that runs, as when its client goes away.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // sd-event takes signals through a descriptor and needs them blocked first; unblocked, SIGTERM
    // would end the process by its default action.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    (void)sd_event_add_signal(event.get(), nullptr, SIGTERM, nullptr, nullptr);
    (void)sd_event_add_signal(event.get(), nullptr, SIGINT, nullptr, nullptr);

    sd_bus* rawBus = nullptr;
    if (const int r = sd_bus_open_system(&rawBus); r < 0) {
        return Fail("cannot connect to the system bus", r);
    }
    const SdBusPtr bus(rawBus);
    if (const int r = sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL);
        r < 0) {
        return Fail("cannot attach the bus", r);
    }
    // Without its bus the helper serves nobody: it ends with it.
    (void)sd_bus_set_exit_on_disconnect(bus.get(), 1);
    if (onBus) {
        if (const int r = onBus(bus.get()); r < 0) {
            return Fail("cannot set up", r);
        }
    }
    // The service is declared last, so it is destroyed first, while the devices, bus and loop it
    // uses still exist.
    GuardedDevices devices(ports.io, ports.holder, ports.disks, ports.images, ports.mayHaveChanged);
    HelperService service(bus.get(), event.get(), devices, ports.openError, idleUs);
    if (const int r = service.Start(); r < 0) {
        return Fail("cannot serve on the system bus", r);
    }
    if (const int r = sd_event_loop(event.get()); r < 0) {
        return Fail("its event loop failed", r);
    }
    return 0;
}
