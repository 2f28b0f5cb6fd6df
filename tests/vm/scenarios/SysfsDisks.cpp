/*
 * Describes the SCSI disks by reading sysfs anew on each call, with nothing cached between calls.
 * Each generic node leads to its real device directory, which gives the block node, and a climb
 * through the parents then finds the USB details.
 */
#include "tests/vm/scenarios/SysfsDisks.h"

#include "tests/vm/common/SysFiles.h"

namespace {

constexpr const char* kScsiGenericClass = "/sys/class/scsi_generic";

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A direct child of the root, such as "/sys", also gives an empty string, which ends the climb
    // in ListScsiDisks.
    return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ScsiDiskInfo> ListScsiDisks() {
    std::vector<ScsiDiskInfo> disks;
    for (const std::string& sg : ListDirectory(kScsiGenericClass)) {
        ScsiDiskInfo info;
        info.sgNode = "/dev/" + sg;
        // The link has to be resolved first: the parents of the class path itself would not lead
        // to the USB directories.
        const std::string device = RealPath(std::string(kScsiGenericClass) + "/" + sg + "/device");
        const auto blocks = ListDirectory(device + "/block");
        if (!blocks.empty()) {
            info.blockNode = "/dev/" + blocks.front();
        }
        for (std::string dir = Parent(device); !dir.empty(); dir = Parent(dir)) {
            // Only the nearest interface above the disk counts; the climb goes on to the USB
            // device, which lies higher up.
            if (info.usbDriver.empty() && PathExists(dir + "/bInterfaceClass")) {
                info.usbDriver = BaseName(RealPath(dir + "/driver"));
            }
            if (PathExists(dir + "/idVendor")) {
                info.usbVendor = ReadAttribute(dir + "/idVendor").value_or("");
                info.usbSerial = ReadAttribute(dir + "/serial").value_or("");
                break;
            }
        }
        disks.push_back(info);
    }
    return disks;
}

ScsiDiskInfo FindUsbDisk(const std::string& serial) {
    for (const ScsiDiskInfo& disk : ListScsiDisks()) {
        if (disk.usbSerial == serial) {
            return disk;
        }
    }
    return {};
}
