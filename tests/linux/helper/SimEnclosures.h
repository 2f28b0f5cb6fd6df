// The simulated disks the tests' helper serves and its clients list: enclosures on USB mass
// storage and an internal disk, at the same paths on both sides of the bus.
#pragma once

#include <memory>
#include <string>

#include "sim/SimDeviceIo.h"

inline std::string SimEnclosurePath(int index) {
    return "usbstor#/dev/sg" + std::to_string(2 + index);
}
inline constexpr const char* kSimInternalDisk = "ata#/dev/sg0";

inline void AttachSimDisks(SimDeviceIo& io, int enclosures) {
    for (int i = 0; i < enclosures; ++i) {
        io.AttachBridge(SimEnclosurePath(i), SimBridge::Enclosure());
    }
    io.Attach(kSimInternalDisk, std::make_shared<SimBridge>(SimBridge::PlainDisk()));
}
