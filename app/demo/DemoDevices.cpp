/*
 * Keeps three simulated disks on the given device port and moves them between attached and
 * detached. All three are entered at construction and reached through pointers in disks_, so the
 * port's SimDisk objects must live as long as this object is used. Each later change goes through
 * hotplug_ first and then calls the listener, which therefore reads the new state.
 */
#include "app/demo/DemoDevices.h"

#include <cstdio>

namespace {

constexpr const char* kEnclosurePath = "usbstor#/dev/sg1";
constexpr const char* kOtherBridgePath = "usbstor#/dev/sg2";
constexpr const char* kPlainDiskPath = "usbstor#/dev/sg3";
constexpr char kOtherFamilyModelCode[3] = {'5', '8', '0'};
constexpr std::size_t kVersionTextSize = 16;  // "255.255.255.255" and the terminator

FirmwareVersion VersionOf(EnclosureFirmware firmware) {
    switch (firmware) {
        case EnclosureFirmware::UpToDate:
            return kVersionUpToDate;
        case EnclosureFirmware::Unsupported:
            return kVersionUnsupported;
        case EnclosureFirmware::NeedsUpdate:
            break;
    }
    return kVersionNeedsUpdate;
}

// Each part is printed in decimal with at least two digits: kVersionUnsupported, whose last byte
// is 0x0A, reads 00.02.00.10.
std::string VersionText(const FirmwareVersion& version) {
    char text[kVersionTextSize];
    (void)std::snprintf(text, sizeof text, "%02u.%02u.%02u.%02u", version[0], version[1],
                        version[2], version[3]);
    return text;
}

}  // namespace

DemoDevices::DemoDevices(SimDeviceIo& io, std::vector<std::uint8_t> image,
                         SimHotplug::RaiseEvent raise)
    : image_(std::move(image)), hotplug_(std::move(raise)) {
    disks_[static_cast<std::size_t>(DemoDevice::Enclosure)] = &io.Attach(kEnclosurePath, nullptr);
    disks_[static_cast<std::size_t>(DemoDevice::OtherBridge)] =
        &io.Attach(kOtherBridgePath,
                   std::make_shared<SimBridge>(SimBridge::OtherFamily(kOtherFamilyModelCode)));
    disks_[static_cast<std::size_t>(DemoDevice::PlainDisk)] =
        &io.Attach(kPlainDiskPath, std::make_shared<SimBridge>(SimBridge::PlainDisk()));
    for (SimDisk* disk : disks_) {
        disk->present = disk->listed = false;
    }
    enclosure_ = std::make_shared<SimBridge>(SimBridge::Enclosure(kVersionNeedsUpdate));
    enclosure_->acceptedImage = image_;
    Disk(DemoDevice::Enclosure).target = enclosure_;
    Disk(DemoDevice::Enclosure).present = Disk(DemoDevice::Enclosure).listed = true;
}

void DemoDevices::AttachEnclosure(EnclosureFirmware firmware) {
    SimDisk& disk = Disk(DemoDevice::Enclosure);
    if (disk.present) {
        return;
    }
    // A new bridge each time, so nothing written to the earlier enclosure carries over. It is in
    // place, with its image, before Plug makes the disk appear.
    enclosure_ = std::make_shared<SimBridge>(SimBridge::Enclosure(VersionOf(firmware)));
    enclosure_->acceptedImage = image_;
    disk.target = enclosure_;
    hotplug_.Plug(disk);
    Changed();
}

void DemoDevices::Attach(DemoDevice device) {
    if (device == DemoDevice::Enclosure) {
        AttachEnclosure(EnclosureFirmware::NeedsUpdate);
        return;
    }
    // The other two devices keep the bridge made at construction; only their presence changes.
    hotplug_.Plug(Disk(device));
    Changed();
}

void DemoDevices::Detach(DemoDevice device) {
    hotplug_.Unplug(Disk(device));
    Changed();
}

void DemoDevices::PowerCycleEnclosure() {
    // enclosure_ is the same object as the disk's target, and it stays set after a detach.
    hotplug_.PowerCycle(Disk(DemoDevice::Enclosure), *enclosure_);
    Changed();
}

bool DemoDevices::Attached(DemoDevice device) const {
    return Disk(device).present;
}

std::string DemoDevices::Describe(DemoDevice device) const {
    if (!Attached(device)) {
        return "detached";
    }
    switch (device) {
        case DemoDevice::Enclosure:
            return "attached, firmware " + VersionText(enclosure_->Version());
        case DemoDevice::OtherBridge:
            // The number repeats kOtherFamilyModelCode and must change with it.
            return "attached, model code 580";
        case DemoDevice::PlainDisk:
            break;
    }
    return "attached";
}

void DemoDevices::Changed() const {
    // Empty until a listener is set, and calling an empty std::function throws.
    if (changed) {
        changed();
    }
}
