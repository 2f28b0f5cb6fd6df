#include "linux/udev/UdevDiskInterfaces.h"

#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "linux/udev/UdevPtr.h"

namespace {

// Runs `visit` on every device that `enumerate` matches, in the order libudev lists them.
template <typename Visit>
bool ForEachDevice(udev* context, udev_enumerate* enumerate, Visit visit) {
    if (udev_enumerate_scan_devices(enumerate) < 0) {
        return false;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        const UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (device) {
            visit(device.get());
        }
    }
    return true;
}

// The SCSI generic node (/dev/sgN) of the SCSI device the disk belongs to, if it has one. The
// kernel keeps the generic device in the SCSI device's "scsi_generic" directory: one directory
// read, where an enumeration matching the parent would walk the SCSI device's whole subtree.
std::string GenericNode(udev* context, udev_device* disk) {
    udev_device* scsiDevice =
        udev_device_get_parent_with_subsystem_devtype(disk, "scsi", "scsi_device");
    const char* scsiPath = scsiDevice != nullptr ? udev_device_get_syspath(scsiDevice) : nullptr;
    if (scsiPath == nullptr) {
        return {};
    }
    const std::filesystem::path directory = std::filesystem::path(scsiPath) / "scsi_generic";
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const UdevPtr<udev_device> generic(
            udev_device_new_from_syspath(context, (directory / name).c_str()));
        if (generic) {
            return UdevText(udev_device_get_devnode(generic.get()));
        }
    }
    return {};
}

DiskDeviceTree ReadTree(udev* context, udev_device* disk) {
    DiskDeviceTree tree;
    tree.sysname = UdevText(udev_device_get_sysname(disk));
    tree.blockNode = UdevText(udev_device_get_devnode(disk));
    tree.genericNode = GenericNode(context, disk);
    // The parents belong to the disk's device object and are not released here. The driver
    // comes from each device's "driver" link in sysfs, which needs no udev database.
    for (udev_device* parent = udev_device_get_parent(disk); parent != nullptr;
         parent = udev_device_get_parent(parent)) {
        tree.ancestors.push_back(
            {UdevText(udev_device_get_subsystem(parent)), UdevText(udev_device_get_devtype(parent)),
             UdevText(udev_device_get_driver(parent)), UdevText(udev_device_get_sysname(parent))});
    }
    return tree;
}

class UdevDiskSet : public DiskInterfaceSet {
public:
    explicit UdevDiskSet(std::vector<std::string> paths) : paths_(std::move(paths)) {}

    bool EnumInterface(std::uint32_t index) override { return index < paths_.size(); }

    bool GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) override {
        if (index >= paths_.size() || paths_[index].size() >= capacity) {
            return false;
        }
        std::memcpy(path, paths_[index].c_str(), paths_[index].size() + 1);
        return true;
    }

private:
    std::vector<std::string> paths_;
};

}  // namespace

bool UdevDiskInterfaces::ReadPresentDisks(std::vector<DiskDeviceTree>& disks) {
    disks.clear();
    const UdevPtr<udev> context(udev_new());
    if (!context) {
        return false;
    }
    const UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "block") < 0) {
        return false;
    }
    const bool listed = ForEachDevice(context.get(), enumerate.get(), [&](udev_device* device) {
        const char* devtype = udev_device_get_devtype(device);
        if (devtype != nullptr && std::strcmp(devtype, "disk") == 0) {
            disks.push_back(ReadTree(context.get(), device));
        }
    });
    std::sort(disks.begin(), disks.end(), [](const DiskDeviceTree& a, const DiskDeviceTree& b) {
        return a.sysname < b.sysname;
    });
    return listed;
}

std::unique_ptr<DiskInterfaceSet> UdevDiskInterfaces::GetPresentDisks() {
    std::vector<DiskDeviceTree> disks;
    if (!ReadPresentDisks(disks)) {
        return nullptr;
    }
    std::vector<std::string> paths;
    for (const DiskDeviceTree& disk : disks) {
        if (std::optional<std::string> path = FormInterfacePath(disk)) {
            paths.push_back(std::move(*path));
        }
    }
    return std::make_unique<UdevDiskSet>(std::move(paths));
}
