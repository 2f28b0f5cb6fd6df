// What the kernel shows of its SCSI disks in sysfs: the generic and block nodes of each, and
// for a USB disk the driver of its interface and the serial number of its device.
#pragma once

#include <string>
#include <vector>

struct ScsiDiskInfo {
    std::string sgNode;     // "/dev/sg0"
    std::string blockNode;  // "/dev/sda", empty while sd has not attached
    std::string usbDriver;  // "usb-storage", "uas", empty for a disk not on USB
    std::string usbSerial;  // the USB device's serial number
    std::string usbVendor;  // idVendor, four hex digits
};

std::vector<ScsiDiskInfo> ListScsiDisks();
// The disk of the USB device with this serial number; empty nodes when it has none.
ScsiDiskInfo FindUsbDisk(const std::string& serial);
