// Which window device events a kernel device event stands for. The window listens for the
// two events that a USB plug or unplug raises on Windows: a completed removal of a USB
// device, and the "device nodes changed" broadcast that follows any added or removed device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kMaxEventsPerUevent = 2;

// The device events of one kernel event, in delivery order.
struct DeviceEvents {
    std::array<std::uintptr_t, kMaxEventsPerUevent> codes{};
    std::size_t count = 0;

    void Add(std::uintptr_t code) {
        if (count < codes.size()) {
            codes[count++] = code;
        }
    }
};

// A USB device (subsystem "usb", devtype "usb_device") removed: DBT_DEVICEREMOVECOMPLETE,
// then DBT_DEVNODES_CHANGED. A USB device or a disk (subsystem "block", devtype "disk") added,
// or a disk removed: DBT_DEVNODES_CHANGED. Anything else (change, bind, unbind, move,
// other subsystems, USB interfaces, partitions): nothing.
DeviceEvents MapUevent(std::string_view action, std::string_view subsystem,
                       std::string_view devtype);
