// The disk list port against a fake SetupAPI: the calls as SetupAPI receives them, the walk,
// its failures, and paths that do not fit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "FakeSetupApi.h"
#include "device/Discovery.h"
#include "support/CaseName.h"
#include "support/SimFixture.h"

namespace {

// Each test sets the fake's paths and failure switches, takes a set from GetPresentDisks and asks
// it for members by index, or lets the discovery do so. What the fake recorded then tells the
// rest: arguments, order of releases and live counts. The set owns the device list and one detail
// buffer, so releases are checked once the helper that held the set has returned. The last fixture
// puts DeviceDiscovery on the same port, with simulated bridges behind the paths.
constexpr std::size_t kSlotSize = 256;

class Win32DiskInterfacesTest : public ::testing::Test {
protected:
    FakeSetupApi setupApi;
    Win32DiskInterfaces disks{FakeSetupApi::Calls()};

    // The paths the port delivers, walking as the discovery does: until a member is missing
    // or its record cannot be read.
    std::vector<std::string> Walk(std::size_t capacity = kSlotSize) {
        std::vector<std::string> paths;
        // The set lives only as long as this call, which is why the tests can check releases and
        // live counts right after Walk(). A null set gives an empty list, just as a set without
        // members does.
        auto set = disks.GetPresentDisks();
        if (!set) {
            return paths;
        }
        for (std::uint32_t i = 0; set->EnumInterface(i); ++i) {
            // Filled with '#' so that only a terminator written by the port ends the string copied
            // below; a missing one would show as trailing '#' in the comparison.
            std::string path(capacity, '#');
            if (!set->GetInterfacePath(i, path.data(), capacity)) {
                break;
            }
            paths.push_back(path.c_str());
        }
        return paths;
    }
};

// The discovery passes over the ide path in the middle even with a bridge attached to it, so these
// three show both order and filtering.
const std::vector<std::string> kThreeDisks = {
    "\\\\?\\usbstor#disk&ven_korvant&prod_r9#0001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
    "\\\\?\\ide#diskwdc#5&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
    "\\\\?\\scsi#disk&ven_korvant&prod_uas#7&2#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
};

TEST_F(Win32DiskInterfacesTest, WalksThePresentDiskInterfacesWithTheRecordsSetUp) {
    setupApi.paths = kThreeDisks;
    EXPECT_EQ(Walk(), kThreeDisks);

    // {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}, the disk interface class.
    const GUID disk = {
        0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
    EXPECT_TRUE(IsEqualGUID(setupApi.classGuid, disk));
    EXPECT_EQ(setupApi.classFlags, 0x12u);  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
    EXPECT_FALSE(setupApi.enumerator);
    EXPECT_FALSE(setupApi.window);
    EXPECT_EQ(setupApi.allocFlags, static_cast<UINT>(GMEM_ZEROINIT));
    // One buffer serves all members. Its first 4 bytes are the record's cbSize, which leaves 1020
    // for the path and its terminator: 1019 characters at most.
    EXPECT_EQ(setupApi.allocSize, 1024u);

    // SP_DEVICE_INTERFACE_DATA in a 32-bit build: 4 bytes of cbSize, 16 of GUID, 4 of flags and a
    // 4-byte reserved field. Three members take four calls.
    EXPECT_EQ(setupApi.enumCbSizes, (std::vector<DWORD>(4, 28)));  // the last one ends the walk
    // The fake kept the pointers, and they are read after the set is gone, so the GUID passed by
    // the port has to outlive the set.
    for (const GUID* guid : setupApi.enumGuids) {
        EXPECT_TRUE(IsEqualGUID(*guid, disk));
    }
    EXPECT_FALSE(setupApi.enumWithDeviceInfo);
    // The fixed part of the narrow detail record in a 32-bit build, 4 bytes of cbSize and one
    // character, not the size of the buffer, which is passed separately.
    EXPECT_EQ(setupApi.detailCbSizes, (std::vector<DWORD>(3, 5)));
    EXPECT_EQ(setupApi.detailSizes, (std::vector<DWORD>(3, 1024)));
    EXPECT_FALSE(setupApi.detailWithOutputs);

    // The reverse of how they were acquired: the list is opened first, the buffer allocated after
    // it.
    EXPECT_EQ(setupApi.releases, (std::vector<std::string>{"free", "destroy"}));
    EXPECT_EQ(setupApi.liveSets, 0);
    EXPECT_EQ(setupApi.liveBuffers, 0);
}

TEST_F(Win32DiskInterfacesTest, NoPresentInterfaceGivesAnEmptyWalk) {
    EXPECT_TRUE(Walk().empty());
    // An empty list is still a set, so its buffer was allocated before any member was seen and has
    // to be freed as well.
    EXPECT_EQ(setupApi.releases, (std::vector<std::string>{"free", "destroy"}));
}

class FailingMember : public Win32DiskInterfacesTest, public ::testing::WithParamInterface<long> {};

// Only the member whose record cannot be read fails: the walk keeps the paths before it, and
// the caller's buffer is left as it was.
TEST_P(FailingMember, FailsAloneAndLeavesTheBufferAlone) {
    const long k = GetParam();
    setupApi.paths = kThreeDisks;
    setupApi.failDetailAt = k;
    EXPECT_EQ(Walk(), std::vector<std::string>(kThreeDisks.begin(), kThreeDisks.begin() + k));

    auto set = disks.GetPresentDisks();
    ASSERT_TRUE(set);
    char path[kSlotSize] = "untouched";
    EXPECT_FALSE(set->GetInterfacePath(static_cast<std::uint32_t>(k), path, sizeof(path)));
    EXPECT_STREQ(path, "untouched");
    const auto later = static_cast<std::uint32_t>(k + 1);
    // With k = 0 or 1 the next member is still delivered, so one failure does not spoil the set.
    // With k = 2 the next index is 3, past the end, and false is expected.
    EXPECT_EQ(set->GetInterfacePath(later, path, sizeof(path)), later < kThreeDisks.size());
}

INSTANTIATE_TEST_SUITE_P(Members, FailingMember, ::testing::Values(0L, 1L, 2L));

struct LongPathCase {
    const char* name;
    std::size_t length;    // characters of the member's path
    std::size_t capacity;  // the caller's buffer
    bool delivered;
};

class PathLength : public Win32DiskInterfacesTest,
                   public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(PathLength, IsDeliveredOnlyWhenItFitsBothBuffers) {
    const LongPathCase& c = GetParam();
    setupApi.paths = {std::string(c.length, 'p')};
    auto set = disks.GetPresentDisks();
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->EnumInterface(0));
    // One character more than the port is told of: in the refused cases the comparison also covers
    // the byte just past the caller's capacity.
    std::string buffer(c.capacity + 1, '#');
    EXPECT_EQ(set->GetInterfacePath(0, buffer.data(), c.capacity), c.delivered);
    if (c.delivered) {
        EXPECT_EQ(std::strlen(buffer.c_str()), c.length);
    } else {
        EXPECT_EQ(buffer, std::string(c.capacity + 1, '#'));  // not a byte written
    }
}

// Each limit is tried on both sides. A caller's buffer of 256 holds 255 characters and the
// terminator. With 1024 or 2048 the caller has room to spare and the record decides: 1019
// characters fit, 1020 do not.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathLength,
    ::testing::Values(LongPathCase{"FitsTheSlot", 255, kSlotSize, true},
                      LongPathCase{"OneMoreThanTheSlot", 256, kSlotSize, false},
                      LongPathCase{"FillsTheDetailBuffer", 1019, 1024, true},
                      LongPathCase{"TooLongForTheDetailBuffer", 1020, 2048, false}),
    CaseName());

TEST_F(Win32DiskInterfacesTest, RecordWithoutTerminatorIsNotReadPastTheBuffer) {
    setupApi.paths = {"unused"};
    setupApi.unterminatedAt = 0;
    auto set = disks.GetPresentDisks();
    ASSERT_TRUE(set);
    // Larger than the 1024-byte record, so the caller's capacity cannot be what stops the search
    // for a terminator; the port has to stop at the end of its own buffer.
    std::string buffer(2048, '#');
    EXPECT_FALSE(set->GetInterfacePath(0, buffer.data(), buffer.size()));
}

TEST_F(Win32DiskInterfacesTest, PathWithoutAPrecedingEnumerationIsLookedUp) {
    setupApi.paths = kThreeDisks;
    auto set = disks.GetPresentDisks();
    ASSERT_TRUE(set);
    char path[kSlotSize];
    ASSERT_TRUE(set->GetInterfacePath(2, path, sizeof(path)));
    EXPECT_EQ(kThreeDisks[2], path);
    EXPECT_FALSE(set->GetInterfacePath(3, path, sizeof(path)));
}

TEST_F(Win32DiskInterfacesTest, NoSetMeansNothingAllocated) {
    setupApi.failClassDevs = true;
    EXPECT_EQ(disks.GetPresentDisks(), nullptr);
    EXPECT_EQ(setupApi.allocSize, 0u);
    EXPECT_TRUE(setupApi.releases.empty());
}

TEST_F(Win32DiskInterfacesTest, NoDetailBufferReleasesTheSet) {
    setupApi.failAlloc = true;
    EXPECT_EQ(disks.GetPresentDisks(), nullptr);
    // Only the list is released, as there is no buffer to free.
    EXPECT_EQ(setupApi.releases, (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(setupApi.liveSets, 0);
}

}  // namespace

namespace {

// The discovery over the Windows disk list: SetupAPI's order, its failures and a path the
// detail buffer cannot hold end the walk where they occur.
class WindowsDiscovery : public SimFixture {
protected:
    FakeSetupApi setupApi;
    Win32DiskInterfaces windowsDisks{FakeSetupApi::Calls()};
    // Declared after the port it is given, since members are built in the order of declaration.
    DeviceDiscovery discovery{ide, windowsDisks};

    std::vector<std::string> Found() {
        std::array<PathSlot, kPathSlotCount> slots{};
        const int count = discovery.FindDevices(slots, 1);
        std::vector<std::string> found;
        for (int i = 0; i < count; ++i) {
            found.emplace_back(slots[static_cast<std::size_t>(i)].data());
        }
        return found;
    }
};

TEST_F(WindowsDiscovery, KeepsTheBridgesInSetupApiOrderUntilAMemberFails) {
    // The prefix has 12 characters, so the path has 1022, over the 1019 that fit. It starts with
    // usbstor like the first disk, and the good path placed after it shows that the walk does not
    // go on.
    const std::string tooLong = "\\\\?\\usbstor#" + std::string(1010, 'x');
    setupApi.paths = {kThreeDisks[0], kThreeDisks[1], kThreeDisks[2], tooLong, kThreeDisks[0]};
    for (const std::string& path : kThreeDisks) {
        io.AttachBridge(path, SimBridge::Enclosure());
    }
    EXPECT_EQ(Found(), (std::vector<std::string>{kThreeDisks[0], kThreeDisks[2]}));

    // Now the third member fails, so the scsi disk found a moment ago is lost and only the first
    // remains.
    setupApi.failDetailAt = 2;
    EXPECT_EQ(Found(), (std::vector<std::string>{kThreeDisks[0]}));
    EXPECT_EQ(setupApi.liveSets, 0);
    EXPECT_EQ(setupApi.liveBuffers, 0);
}

}  // namespace
