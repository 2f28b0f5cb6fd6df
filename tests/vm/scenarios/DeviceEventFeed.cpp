/*
 * Turns each pending kernel event into zero, one or two window messages and passes them to
 * deliver_ on the calling thread, in order of arrival.
 */
#include "tests/vm/scenarios/DeviceEventFeed.h"

#include "ui/fwupdate_main.h"

namespace {

std::vector<std::uintptr_t> WindowEvents(const KernelUevent& event) {
    const bool usbDevice = event.subsystem == "usb" && event.devtype == "usb_device";
    const bool disk = event.subsystem == "block" && event.devtype == "disk";
    if (usbDevice && event.action == "remove") {
        return {kDbtDeviceRemoveComplete, kDbtDevNodesChanged};
    }
    if ((usbDevice && event.action == "add") ||
        (disk && (event.action == "add" || event.action == "remove"))) {
        return {kDbtDevNodesChanged};
    }
    return {};
}

}  // namespace

void DeviceEventFeed::Pump(std::chrono::milliseconds timeout) {
    // Only the first Next waits for the timeout; the later ones wait zero milliseconds, so the
    // loop ends once nothing is pending.
    for (auto event = listener_.Next(timeout); event; event = listener_.Next({})) {
        received_.push_back(*event);
        for (const std::uintptr_t code : WindowEvents(*event)) {
            // Recorded before delivery, so the time excludes the window's handling.
            delivered_.push_back({*event, code, std::chrono::steady_clock::now()});
            Message message{kWmDeviceChange, code, 0, 0};
            deliver_(message);
        }
    }
}
