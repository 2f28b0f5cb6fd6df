// Interface paths of Linux disks, "<bus>#<node>", formed from what sysfs says of the disk and
// its ancestors. The bus token keeps the discovery filters meaningful: "usbstor" for a disk
// under usb-storage, "scsi" for one under uas, "sbp2" for one under firewire-sbp2; any other
// disk carries its own bus name, which never contains "usbsto", "sbp2" or "scsi". The node is
// the disk's SCSI generic node where it has one, its block node otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One device on the way from a disk up to the root of the sysfs device tree.
struct SysfsAncestor {
    std::string subsystem;  // "usb", "scsi", "pci", …; empty when it has none
    std::string devtype;    // "usb_interface", "scsi_device", …
    std::string driver;     // name of the bound driver, empty when none
    std::string sysname;    // "1-1:1.0", "ata1", "virtio1", …
};

// What the path is formed from: the disk (subsystem block, devtype disk) and its ancestors.
struct DiskDeviceTree {
    std::string sysname;                   // "sda", "vda", "loop0", …
    std::string blockNode;                 // "/dev/sda"; empty when it has none
    std::string genericNode;               // "/dev/sg0"; empty when it has none
    std::vector<SysfsAncestor> ancestors;  // nearest first
};

// The bus token of the disk: lower-case letters and digits.
std::string BusToken(const DiskDeviceTree& disk);

// The interface path, or nothing when the disk has no usable node.
std::optional<std::string> FormInterfacePath(const DiskDeviceTree& disk);

// The device node an interface path names: the part after the first '#', or the whole path
// when it has none.
const char* DeviceNode(const char* interfacePath);

// A token of lower-case letters and digits, '#', then a device node under /dev/ in printable
// characters without upper case, so that lower-casing the path leaves it as it is.
bool IsWellFormedInterfacePath(std::string_view path);
