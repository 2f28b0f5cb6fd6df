// The real disk list of this machine through libudev. No command reaches any disk: the port
// only reads sysfs, and the discovery run below goes through a device I/O port that refuses
// every open.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "device/Discovery.h"
#include "linux/udev/UdevDiskInterfaces.h"

namespace {

constexpr std::size_t kDetailPathCapacity = 1020;

// Walks the set from index 0 until EnumInterface refuses an index, and returns the paths in that
// order, which the stable-order test relies on.
std::vector<std::string> ListPaths(DiskInterfaces& port) {
    std::vector<std::string> paths;
    const std::unique_ptr<DiskInterfaceSet> set = port.GetPresentDisks();
    // EXPECT with an explicit return, because a fatal ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_NE(set, nullptr);
    if (!set) {
        return paths;
    }
    std::array<char, kDetailPathCapacity> path{};
    for (std::uint32_t index = 0; set->EnumInterface(index); ++index) {
        EXPECT_TRUE(set->GetInterfacePath(index, path.data(), path.size())) << index;
        paths.emplace_back(path.data());
    }
    return paths;
}

// An absent directory counts as no devices. If the directory exists but cannot be read, is_empty
// returns false and the bus counts as occupied, so the tests that depend on an absent bus hold
// back.
bool HasDevices(const char* busDirectory) {
    std::error_code error;
    return std::filesystem::exists(busDirectory, error) &&
           !std::filesystem::is_empty(busDirectory, error);
}

// Neither USB nor IEEE 1394 devices: no disk can sit on a bus the tool serves.
bool NoServedBus() {
    return !HasDevices("/sys/bus/usb/devices") && !HasDevices("/sys/bus/firewire/devices");
}

// Counts every open and refuses it, so nothing is ever sent.
class RefusingDeviceIo : public DeviceIo {
public:
    // The discovery test expects this to stay 0, which shows that paths were turned down before
    // any open was tried.
    int opens = 0;
    DeviceHandle Open(const char*, ShareMode) override {
        ++opens;
        return kInvalidDeviceHandle;
    }
    bool PassThrough(DeviceHandle, PassThroughDirect&) override { return false; }
    void Close(DeviceHandle) override {}
    void Sleep(std::uint32_t) override {}
};

TEST(UdevDiskInterfaces, ListsWellFormedPathsInAStableOrder) {
    UdevDiskInterfaces port;
    const std::vector<std::string> paths = ListPaths(port);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(IsWellFormedInterfacePath(path));
        // The token is the text before the first '#', so usbstor#/dev/sg0 gives usbstor.
        const std::string token = path.substr(0, path.find('#'));
        // Checked in one direction: a candidate must carry a served token. What disks exist
        // depends on the machine, so no particular path is expected.
        if (IsCandidatePath(path.c_str(), true)) {
            EXPECT_TRUE(token == "usbstor" || token == "scsi" || token == "sbp2");
        }
        if (NoServedBus()) {
            EXPECT_FALSE(IsCandidatePath(path.c_str(), true));
        }
    }
    // A second, separate enumeration must give the same paths in the same order. This assumes that
    // no disk comes or goes between the two calls.
    EXPECT_EQ(ListPaths(port), paths);

    std::vector<DiskDeviceTree> disks;
    ASSERT_TRUE(UdevDiskInterfaces::ReadPresentDisks(disks));
    std::size_t withNode = 0;
    for (const DiskDeviceTree& disk : disks) {
        // Disks for which no path can be formed are left out of the port's list, so the list must
        // be as long as the number of formable paths, not the number of disks.
        withNode += FormInterfacePath(disk).has_value() ? 1 : 0;
    }
    EXPECT_EQ(paths.size(), withNode);
}

TEST(UdevDiskInterfaces, RecordThatDoesNotFitIsRefused) {
    UdevDiskInterfaces port;
    const std::unique_ptr<DiskInterfaceSet> set = port.GetPresentDisks();
    ASSERT_NE(set, nullptr);
    if (!set->EnumInterface(0)) {
        GTEST_SKIP() << "no disk on this machine";
    }
    // Four bytes cannot hold any well-formed path: even one letter, #/dev/ and a one-character
    // name take eight, before the terminator.
    std::array<char, 4> tooSmall{};
    EXPECT_FALSE(set->GetInterfacePath(0, tooSmall.data(), tooSmall.size()));
}

TEST(UdevDiskInterfaces, DiscoveryOverTheRealListSendsNothingWithoutServedBuses) {
    // With such devices present, discovery could find a candidate and try to open it, so neither
    // zero below could be relied on.
    if (!NoServedBus()) {
        GTEST_SKIP() << "this machine has USB or IEEE 1394 devices";
    }
    UdevDiskInterfaces port;
    RefusingDeviceIo io;
    IDEAccess ide{io};
    DeviceDiscovery discovery{ide, port};
    std::array<PathSlot, kPathSlotCount> slots{};
    EXPECT_EQ(discovery.FindDevices(slots, 1), 0);
    EXPECT_EQ(io.opens, 0);
}

}  // namespace
