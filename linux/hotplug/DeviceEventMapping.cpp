/*
 * Translates the three strings of one kernel device event into zero, one or two window event
 * codes.
 */
#include "linux/hotplug/DeviceEventMapping.h"

#include "platform/WindowMessages.h"

DeviceEvents MapUevent(std::string_view action, std::string_view subsystem,
                       std::string_view devtype) {
    DeviceEvents events;
    const bool usbDevice = subsystem == "usb" && devtype == "usb_device";
    const bool disk = subsystem == "block" && devtype == "disk";
    const bool added = action == "add";
    const bool removed = action == "remove";
    if (!(usbDevice || disk) || !(added || removed)) {
        return events;
    }
    // Added first because codes keep their order: an unplugged USB device yields two codes, a
    // removed disk just the second.
    if (usbDevice && removed) {
        events.Add(kDbtDeviceRemoveComplete);
    }
    events.Add(kDbtDevNodesChanged);
    return events;
}
