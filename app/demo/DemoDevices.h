// The demo's simulated USB devices: the enclosure (on a firmware of the user's choice),
// a bridge of another family of the maker, and a plain USB disk that is no bridge. Each can
// be attached and detached, and the enclosure power-cycled; every change raises the device
// events that a real plug or unplug raises.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimBridge.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimHotplug.h"

enum class DemoDevice : std::uint8_t { Enclosure, OtherBridge, PlainDisk };
inline constexpr std::size_t kDemoDeviceCount = 3;

enum class EnclosureFirmware : std::uint8_t { NeedsUpdate, UpToDate, Unsupported };

// A version that the tool neither updates nor calls current.
inline constexpr FirmwareVersion kVersionUnsupported = {0x00, 0x02, 0x00, 0x0A};

class DemoDevices {
public:
    // Sets up the devices on `io`, the enclosure attached on the firmware that needs the
    // update (no events: it was there before the program started). `image` is what a
    // download must hold for the enclosure's power cycle to run the new version.
    DemoDevices(SimDeviceIo& io, std::vector<std::uint8_t> image, SimHotplug::RaiseEvent raise);

    // A fresh enclosure on `firmware`; nothing when one is attached.
    void AttachEnclosure(EnclosureFirmware firmware);
    void Attach(DemoDevice device);  // the enclosure on the firmware that needs the update
    void Detach(DemoDevice device);
    // The attached enclosure goes off and on again; it runs a verified download from then on.
    void PowerCycleEnclosure();

    bool Attached(DemoDevice device) const;
    std::string Describe(DemoDevice device) const;
    // Called after every change.
    std::function<void()> changed;

private:
    SimDisk& Disk(DemoDevice device) const { return *disks_[static_cast<std::size_t>(device)]; }
    void Changed() const;

    std::vector<std::uint8_t> image_;
    SimHotplug hotplug_;
    std::array<SimDisk*, kDemoDeviceCount> disks_{};
    std::shared_ptr<SimBridge> enclosure_;
};
