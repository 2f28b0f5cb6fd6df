/*
 * Checks which device-change codes a kernel event turns into, and which uevent source is chosen.
 * The first test passes every row of kCases through MapUevent and compares the resulting codes, in
 * order, with the row's list. The second calls ResolveSource directly, with and without a running
 * daemon.
 */
#include "linux/hotplug/DeviceEventMapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "linux/hotplug/HotplugMonitor.h"
#include "platform/WindowMessages.h"

namespace {

struct MappingCase {
    const char* action;
    const char* subsystem;
    const char* devtype;
    std::vector<std::uintptr_t> expected;
};

// These lists stand above kCases because its rows copy them at start-up, and objects in one file
// are initialised in order of definition.
const std::vector<std::uintptr_t> kNothing;
const std::vector<std::uintptr_t> kNodesChanged{kDbtDevNodesChanged};
const std::vector<std::uintptr_t> kRemovedThenNodesChanged{kDbtDeviceRemoveComplete,
                                                           kDbtDevNodesChanged};

// Only the removal of a whole USB device gives two codes; a removed disk gives one. The crossed
// pairs, such as block with usb_device, show that subsystem and devtype must match together.
const MappingCase kCases[] = {
    {"remove", "usb", "usb_device", kRemovedThenNodesChanged},
    {"add", "usb", "usb_device", kNodesChanged},
    {"add", "block", "disk", kNodesChanged},
    {"remove", "block", "disk", kNodesChanged},
    // Other actions on the watched devices.
    {"change", "block", "disk", kNothing},
    {"change", "usb", "usb_device", kNothing},
    {"bind", "usb", "usb_device", kNothing},
    {"unbind", "usb", "usb_device", kNothing},
    {"move", "block", "disk", kNothing},
    {"offline", "usb", "usb_device", kNothing},
    {"", "usb", "usb_device", kNothing},
    // Other devices of the watched subsystems, and other subsystems.
    {"remove", "usb", "usb_interface", kNothing},
    {"add", "usb", "usb_interface", kNothing},
    {"remove", "block", "partition", kNothing},
    {"add", "block", "partition", kNothing},
    {"remove", "usb", "", kNothing},
    {"remove", "scsi_generic", "", kNothing},
    {"remove", "scsi", "scsi_device", kNothing},
    {"add", "bdi", "", kNothing},
    {"remove", "block", "usb_device", kNothing},
    {"remove", "usb", "disk", kNothing},
    // Names are matched exactly.
    {"Remove", "usb", "usb_device", kNothing},
    {"add", "USB", "usb_device", kNothing},
};

TEST(DeviceEventMapping, MapsEachKernelEventToItsDeviceEvents) {
    for (const MappingCase& c : kCases) {
        const DeviceEvents events = MapUevent(c.action, c.subsystem, c.devtype);
        // Only the first `count` codes are taken, so a count of 0 gives an empty list, equal to
        // kNothing.
        const std::vector<std::uintptr_t> got(events.codes.begin(),
                                              events.codes.begin() + events.count);
        EXPECT_EQ(got, c.expected) << c.action << " " << c.subsystem << "/" << c.devtype;
    }
}

TEST(DeviceEventMapping, ListensToTheDaemonOnlyWhereItRuns) {
    // The flag decides only for Automatic; an explicit source stands, even Udev with no daemon.
    EXPECT_EQ(ResolveSource(UeventSource::Automatic, true), UeventSource::Udev);
    EXPECT_EQ(ResolveSource(UeventSource::Automatic, false), UeventSource::Kernel);
    EXPECT_EQ(ResolveSource(UeventSource::Kernel, true), UeventSource::Kernel);
    EXPECT_EQ(ResolveSource(UeventSource::Udev, false), UeventSource::Udev);
}

}  // namespace
