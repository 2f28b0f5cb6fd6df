// Interface paths formed from sysfs device trees as the kernel builds them for each kind of
// disk: the served buses get the tokens the discovery filters look for, every other disk a
// token that none of the filters matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "device/Discovery.h"
#include "linux/udev/InterfacePath.h"

namespace {

using Ancestors = std::vector<SysfsAncestor>;

// The SCSI layers between a SCSI disk and its host adapter.
Ancestors ScsiLayers(Ancestors below) {
    // Ordered from the disk outward, with the SCSI device first. The names are fixed because the
    // cases built on this chain differ in what lies beyond the SCSI host.
    Ancestors chain = {
        {"scsi", "scsi_device", "sd", "0:0:0:0"},
        {"scsi", "scsi_target", "", "target0:0:0"},
        {"scsi", "scsi_host", "", "host0"},
    };
    // Appending keeps the nearest-first order. UsbDisk passes four entries, so its chain has
    // seven: SCSI device, target and host, then USB interface, USB device, root hub and PCI
    // controller.
    chain.insert(chain.end(), below.begin(), below.end());
    return chain;
}

// Varies just the driver bound to the USB interface, because the expected token turns on it:
// usb-storage gives usbstor, uas gives scsi, and ums-realtek or an empty driver gives usb.
Ancestors UsbDisk(const std::string& interfaceDriver) {
    return ScsiLayers({
        {"usb", "usb_interface", interfaceDriver, "2-1:1.0"},
        {"usb", "usb_device", "usb", "2-1"},
        {"usb", "usb_device", "usb", "usb2"},
        {"pci", "", "xhci_hcd", "0000:00:14.0"},
    });
}

// One row of the table. The tree's initialisers are the kernel name, the block node, the generic
// node (empty where there is none) and the ancestors, nearest first.
struct PathCase {
    const char* name = nullptr;
    DiskDeviceTree disk;
    // Empty where no path may be formed: the disk has no node, or its node has an upper-case
    // letter, a blank or a place outside /dev.
    std::optional<std::string> path;
};

// Compares each path with the table, then passes it to the functions that read such paths, so a
// change to the format on one side alone fails here.
TEST(InterfacePath, FormedFromTheDeviceTree) {
    const PathCase cases[] = {
        {"usb-storage",
         {"sda", "/dev/sda", "/dev/sg0", UsbDisk("usb-storage")},
         "usbstor#/dev/sg0"},
        {"usb-storage without a generic node",
         {"sda", "/dev/sda", "", UsbDisk("usb-storage")},
         "usbstor#/dev/sda"},
        {"uas", {"sdb", "/dev/sdb", "/dev/sg1", UsbDisk("uas")}, "scsi#/dev/sg1"},
        {"another USB driver",
         {"sdc", "/dev/sdc", "/dev/sg2", UsbDisk("ums-realtek")},
         "usb#/dev/sg2"},
        {"USB interface without driver",
         {"sdc", "/dev/sdc", "/dev/sg2", UsbDisk("")},
         "usb#/dev/sg2"},
        {"firewire-sbp2",
         {"sdd", "/dev/sdd", "/dev/sg3",
          ScsiLayers({{"firewire", "", "firewire_sbp2", "fw1.0"},
                      {"firewire", "", "", "fw1"},
                      {"pci", "", "firewire_ohci", "0000:03:00.0"}})},
         "sbp2#/dev/sg3"},
        {"SATA disk on the SCSI layer",
         {"sda", "/dev/sda", "/dev/sg0",
          ScsiLayers({{"", "", "", "ata1"}, {"pci", "", "ahci", "0000:00:1f.2"}})},
         "ata#/dev/sg0"},
        {"virtio-blk",
         {"vda",
          "/dev/vda",
          "",
          {{"virtio", "", "virtio_blk", "virtio1"}, {"pci", "", "virtio-pci", "0000:00:02.0"}}},
         "virtio#/dev/vda"},
        {"virtio-scsi",
         {"sda", "/dev/sda", "/dev/sg0",
          ScsiLayers({{"virtio", "", "virtio_scsi", "virtio0"},
                      {"pci", "", "virtio-pci", "0000:00:03.0"}})},
         "virtio#/dev/sg0"},
        {"SCSI host adapter on PCI",
         {"sda", "/dev/sda", "/dev/sg0", ScsiLayers({{"pci", "", "mpt3sas", "0000:02:00.0"}})},
         "pci#/dev/sg0"},
        {"nvme",
         {"nvme0n1",
          "/dev/nvme0n1",
          "",
          {{"nvme", "", "", "nvme0"}, {"pci", "", "nvme", "0000:01:00.0"}}},
         "nvme#/dev/nvme0n1"},
        {"nvme multipath",
         {"nvme0n1", "/dev/nvme0n1", "", {{"nvme-subsystem", "", "", "nvme-subsys0"}}},
         "nvme#/dev/nvme0n1"},
        {"mmc",
         {"mmcblk0",
          "/dev/mmcblk0",
          "",
          {{"mmc", "", "mmcblk", "mmc0:0001"}, {"platform", "", "sdhci", "fe310000.mmc"}}},
         "mmc#/dev/mmcblk0"},
        {"loop", {"loop0", "/dev/loop0", "", {}}, "loop#/dev/loop0"},
        {"device mapper", {"dm-1", "/dev/dm-1", "", {}}, "dm#/dev/dm-1"},
        {"a transport whose name claims a served bus",
         {"sde", "/dev/sde", "", ScsiLayers({{"scsi_fake", "", "", "adapter0"}})},
         "disk#/dev/sde"},
        {"a name without letters", {"0", "/dev/0", "", {}}, "disk#/dev/0"},
        {"no node", {"sdf", "", "", UsbDisk("usb-storage")}, std::nullopt},
        {"node with upper case", {"sdg", "/dev/sdG", "", UsbDisk("usb-storage")}, std::nullopt},
        {"node with a blank", {"sdh", "/dev/sd h", "", UsbDisk("usb-storage")}, std::nullopt},
        {"node outside /dev", {"sdi", "/tmp/sdi", "", UsbDisk("usb-storage")}, std::nullopt},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> path = FormInterfacePath(c.disk);
        EXPECT_EQ(path, c.path);
        // A refused disk has nothing to read back. A path that is missing or unexpected has
        // already failed the comparison above.
        if (path) {
            std::string lower = *path;
            // The lambda takes unsigned char because std::tolower is undefined for negative values
            // other than EOF, which a plain char can hold.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            EXPECT_EQ(lower, *path);
            EXPECT_TRUE(IsWellFormedInterfacePath(*path));
            // The generic node wins when there is one: sda with /dev/sg0 is reached through
            // /dev/sg0, while sda without a generic node falls back to /dev/sda.
            const std::string& node =
                !c.disk.genericNode.empty() ? c.disk.genericNode : c.disk.blockNode;
            // Reading back must give the part after the '#', so usbstor#/dev/sg0 yields /dev/sg0.
            // EXPECT_STREQ compares the characters, where EXPECT_EQ on C strings would compare
            // pointers.
            EXPECT_STREQ(DeviceNode(path->c_str()), node.c_str()) << "the node read back";
            const std::string token = BusToken(c.disk);
            const bool served = token == "usbstor" || token == "scsi" || token == "sbp2";
            // Equality tests the filter both ways: a served token must be accepted and another
            // one, such as ata or usb, rejected. The scsi_fake tree expects the token disk, so a
            // subsystem name that merely begins with scsi must not count as served.
            EXPECT_EQ(IsCandidatePath(path->c_str(), true), served);
        }
    }
}

// The malformed rows cover an empty token, a missing '#', an upper-case token, a hyphen in the
// token, an empty node name, a node not under /dev/ and a control character. The ata row passes
// because being well formed is separate from being served.
TEST(InterfacePath, WellFormedness) {
    const struct {
        const char* path;
        bool wellFormed;
    } cases[] = {
        {"usbstor#/dev/sg0", true}, {"ata#/dev/sda", true},      {"#/dev/sg0", false},
        {"usbstor/dev/sg0", false}, {"USBSTOR#/dev/sg0", false}, {"usb-x#/dev/sg0", false},
        {"usbstor#/dev/", false},   {"usbstor#dev/sg0", false},  {"usbstor#/dev/s\tg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedInterfacePath(c.path), c.wellFormed) << c.path;
    }
}

}  // namespace
