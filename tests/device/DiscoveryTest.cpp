// FindDevices and ProbeBridge over simulated disk lists: which paths are candidates, what each
// candidate is sent, and how the walk fills the caller's slots.
#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/Discovery.h"
#include "sim/SimDiskInterfaces.h"

namespace {

using Commands = std::vector<std::string>;

// Non-zero, so that a slot which was merely cleared, or given an empty string, no longer counts as
// untouched.
constexpr char kSentinel = 0x5A;
constexpr std::size_t kSpareSlots = 2;  // slots behind the ones handed in, to catch overruns

// The path of the simulated USB disk number `index`. Built by appending: GCC 12 warns falsely
// (-Wrestrict) on a literal + std::string in an optimised build.
std::string SimUsbPath(long index) {
    std::string path = "usbstor#sim";
    path += std::to_string(index);
    return path;
}

// A simulated system with a disk list, and the caller's slots with spares behind them.
struct Rig {
    // The order of these members matters: each one is built with references to members above it,
    // and destruction runs the other way round.
    SimClock clock;
    SimDeviceIo io{clock};
    SimDiskInterfaces disks{io};
    IDEAccess ide{io};
    DeviceDiscovery discovery{ide, disks};
    std::array<PathSlot, kPathSlotCount + kSpareSlots> slots{};

    Rig() {
        for (PathSlot& slot : slots) {
            slot.fill(kSentinel);
        }
    }
    // Hands over a span of slotCount slots from the front of the array. With the default count the
    // spare slots stay outside the span, so a write to them is an overrun.
    int Find(std::uint8_t include1394 = 1, std::size_t slotCount = kPathSlotCount) {
        return discovery.FindDevices(std::span<PathSlot>(slots.data(), slotCount), include1394);
    }
    // Reads the first count slots as null-terminated strings. The count must come from Find on the
    // same rig, because a slot still full of sentinels holds no terminator.
    std::vector<std::string> Kept(int count) const {
        std::vector<std::string> kept;
        kept.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            kept.emplace_back(slots[static_cast<std::size_t>(i)].data());
        }
        return kept;
    }
    // Checks the whole slot and not just its first byte, so a partly written path is noticed as
    // well.
    bool Untouched(std::size_t index) const {
        return std::all_of(slots[index].begin(), slots[index].end(),
                           [](char c) { return c == kSentinel; });
    }
    // Numbers the paths from 0 to count - 1. With the prefix "usbstor#sim" they equal what
    // SimUsbPath returns for the same numbers.
    void AttachEnclosures(const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            io.AttachBridge(prefix + std::to_string(i), SimBridge::Enclosure());
        }
    }
};

// Being a Rig itself, the fixture gives each test a fresh system. Tests that loop over cases build
// a local Rig per case instead, so that disks and recorded exchanges do not carry over.
class DiscoveryTest : public ::testing::Test, public Rig {
protected:
    // Covers the fixture's own rig, on early exits from the walk too. A local Rig is not covered
    // here and needs its own check of liveSets.
    void TearDown() override { EXPECT_EQ(disks.liveSets, 0); }
};

TEST_F(DiscoveryTest, NoInterfaceWritesNothingAndSendsNothing) {
    EXPECT_EQ(Find(), 0);
    EXPECT_TRUE(Untouched(0));
    EXPECT_TRUE(io.Exchanges().empty());
}

TEST_F(DiscoveryTest, UnavailableInterfaceListWritesNothingAndSendsNothing) {
    AttachEnclosures("usbstor#sim", 2);
    // Two usable enclosures are attached first, so the result of 0 can come from the failing list
    // and not from an empty system.
    disks.failWhole = true;
    EXPECT_EQ(Find(), 0);
    EXPECT_TRUE(Untouched(0));
    EXPECT_TRUE(io.Exchanges().empty());
}

struct FilterCase {
    const char* path;
    std::uint8_t include1394;
    bool candidate;
};

TEST_F(DiscoveryTest, PathFiltersAreCaseSensitiveSubstrings) {
    // "sbp2#" counts when include1394 is set, the other two kinds regardless of it.
    // "sbp2#/dev/scsi3" passes with 0 because "scsi" is matched anywhere in the path, while "usb#"
    // falls short of "usbstor".
    const FilterCase cases[] = {
        {"usbstor#/dev/sg0", 0, true},
        {R"(\\?\usbstor#disk&ven_tolvi&prod_r9#0001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})", 0,
         true},
        {"USBSTOR#/dev/sg0", 1, false},
        {"scsi#/dev/sg1", 0, true},
        {"SCSI#/dev/sg1", 1, false},
        {"sbp2#/dev/sg2", 1, true},
        {"sbp2#/dev/sg2", 0, false},
        {"SBP2#/dev/sg2", 1, false},
        {"sbp2#/dev/scsi3", 0, true},
        {"ata#/dev/sda", 1, false},
        {"nvme#/dev/nvme0n1", 1, false},
        {"usb#/dev/sg4", 1, false},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " include1394=" + std::to_string(c.include1394));
        Rig rig;
        rig.io.AttachBridge(c.path, SimBridge::Enclosure());
        const int count = rig.Find(c.include1394);
        EXPECT_EQ(rig.Kept(count),
                  c.candidate ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        // A path that is filtered out must not even receive an INQUIRY. A matching enclosure is
        // settled by BRIDGE_INFO, so no BRIDGE_ID follows.
        const Commands expected = c.candidate ? Commands{"INQUIRY", "BRIDGE_INFO"} : Commands{};
        EXPECT_EQ(rig.io.CommandNames(), expected);
    }
}

// What each kind of candidate is sent, in order, and whether it is kept.
struct ProbeCase {
    const char* name;
    // Gets the bridge to change what it answers or supports, and the disk to make a request fail
    // underway.
    std::function<void(SimBridge&, SimDisk&)> setup;
    Commands commands;
    bool kept;
};

void FailFirst(SimDisk& disk, SimCommand command) {
    disk.faults.push_back({command, 1, FaultKind::RequestFails, 0});
}

TEST_F(DiscoveryTest, ProbeOrderPerKindOfDevice) {
    // A failed INQUIRY skips BRIDGE_INFO and goes straight to BRIDGE_ID. After a good INQUIRY,
    // BRIDGE_INFO is enough if signature and vendor match; otherwise the candidate is kept exactly
    // when BRIDGE_ID answers.
    const ProbeCase cases[] = {
        {"bridge of the maker", [](SimBridge&, SimDisk&) {}, {"INQUIRY", "BRIDGE_INFO"}, true},
        {"INQUIRY fails, bridge id answers",
         [](SimBridge&, SimDisk& d) { FailFirst(d, SimCommand::Inquiry); },
         {"INQUIRY", "BRIDGE_ID"},
         true},
        {"INQUIRY fails, bridge id fails",
         [](SimBridge& b, SimDisk& d) {
             FailFirst(d, SimCommand::Inquiry);
             b.unsupported.insert(SimCommand::BridgeId);
         },
         {"INQUIRY", "BRIDGE_ID"},
         false},
        {"bridge info fails, bridge id answers",
         [](SimBridge& b, SimDisk&) { b.unsupported.insert(SimCommand::BridgeInfo); },
         {"INQUIRY", "BRIDGE_INFO", "BRIDGE_ID"},
         true},
        {"signature with another vendor, bridge id answers",
         [](SimBridge& b, SimDisk&) { b.info[2] = 0x12; },
         {"INQUIRY", "BRIDGE_INFO", "BRIDGE_ID"},
         true},
        {"signature with another vendor, bridge id fails",
         [](SimBridge& b, SimDisk&) {
             // Bytes 2 and 3 hold the vendor id, so changing either one makes it another vendor
             // while the signature in bytes 0 and 1 stays valid.
             b.info[3] = 0x4F;
             b.unsupported.insert(SimCommand::BridgeId);
         },
         {"INQUIRY", "BRIDGE_INFO", "BRIDGE_ID"},
         false},
        {"maker vendor without signature, bridge id fails",
         [](SimBridge& b, SimDisk&) {
             b.info[0] = 0;
             b.info[1] = 0;
             b.unsupported.insert(SimCommand::BridgeId);
         },
         {"INQUIRY", "BRIDGE_INFO", "BRIDGE_ID"},
         false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto bridge = rig.io.AttachBridge("usbstor#sim0", SimBridge::Enclosure());
        // Has to run after the attach, which creates the disk looked up here, and before Find
        // sends the first command.
        c.setup(*bridge, *rig.io.Find("usbstor#sim0"));
        EXPECT_EQ(rig.Find(), c.kept ? 1 : 0);
        EXPECT_EQ(rig.io.CommandNames(), c.commands);
    }
}

// Only bytes 0..3 of the bridge information block decide.
TEST_F(DiscoveryTest, ProbeBridgeWantsSignatureAndMakerVendorId) {
    // One matching head, then the vendor bytes swapped, the signature bytes swapped, the last byte
    // off by one, and all zeros.
    const struct {
        std::array<std::uint8_t, 4> head;
        int expected;
    } cases[] = {
        {{0xF4, 0xE7, 0x6A, 0x4E}, 1}, {{0xF4, 0xE7, 0x4E, 0x6A}, 0}, {{0xE7, 0xF4, 0x6A, 0x4E}, 0},
        {{0xF4, 0xE7, 0x6A, 0x4F}, 0}, {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    auto bridge = io.AttachBridge("usbstor#sim0", SimBridge::Enclosure());
    // Overwrites the rest of the block, so that a match cannot depend on what the simulated
    // enclosure normally holds there.
    std::fill(bridge->info.begin() + 4, bridge->info.end(), std::uint8_t{0xEE});
    for (const auto& c : cases) {
        std::copy(c.head.begin(), c.head.end(), bridge->info.begin());
        EXPECT_EQ(discovery.ProbeBridge("usbstor#sim0"), c.expected)
            << CdbHex(std::vector<std::uint8_t>(c.head.begin(), c.head.end()));
    }
}

TEST_F(DiscoveryTest, DevicesThatAnswerNothingAreLeftOut) {
    io.AttachBridge("usbstor#plain", SimBridge::PlainDisk());
    // With no target behind the path INQUIRY fails as well, so this one is sent a command less
    // than the plain disk, which does answer INQUIRY.
    io.Attach("scsi#nothing", nullptr);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(io.CommandNames("usbstor#plain"), (Commands{"INQUIRY", "BRIDGE_INFO", "BRIDGE_ID"}));
    EXPECT_EQ(io.CommandNames("scsi#nothing"), (Commands{"INQUIRY", "BRIDGE_ID"}));
    EXPECT_TRUE(Untouched(0));
}

TEST_F(DiscoveryTest, KeptPathsStandInEnumerationOrderWithoutGaps) {
    io.AttachBridge("usbstor#a", SimBridge::Enclosure());
    io.AttachBridge("usbstor#plain", SimBridge::PlainDisk());
    io.AttachBridge("ata#internal", SimBridge::Enclosure());
    io.AttachBridge("scsi#b", SimBridge::Enclosure());
    io.AttachBridge("sbp2#c", SimBridge::Enclosure());
    // The skipped disks leave no hole: "scsi#b" is fourth in the list but takes slot 1, and slot 3
    // is the first one not written.
    EXPECT_EQ(Kept(Find()), (std::vector<std::string>{"usbstor#a", "scsi#b", "sbp2#c"}));
    EXPECT_TRUE(Untouched(3));
    EXPECT_TRUE(io.CommandNames("ata#internal").empty());
}

TEST_F(DiscoveryTest, WalkEndsAtTheFirstMemberWhoseRecordCannotBeRead) {
    // failAt is the index of the unreadable member. At 0 nothing is kept; at 2 the result is sim0
    // and sim1, and sim3 and sim4 get no command although their own records are readable.
    for (const long failAt : {0L, 2L}) {
        SCOPED_TRACE(failAt);
        Rig rig;
        std::vector<std::string> expected;
        for (long i = 0; i < 5; ++i) {
            const std::string path = SimUsbPath(i);
            rig.io.AttachBridge(path, SimBridge::Enclosure());
            if (i < failAt) {
                expected.push_back(path);
            }
        }
        rig.disks.failDetailAt = failAt;
        EXPECT_EQ(rig.Kept(rig.Find()), expected);
        for (long i = failAt; i < 5; ++i) {
            EXPECT_TRUE(rig.io.CommandNames(SimUsbPath(i)).empty());
        }
        EXPECT_EQ(rig.disks.liveSets, 0);
    }
}

TEST_F(DiscoveryTest, StopsWhenEverySlotIsTaken) {
    constexpr int kDevices = kPathSlotCount + 4;
    AttachEnclosures("usbstor#sim", kDevices);
    EXPECT_EQ(Find(), static_cast<int>(kPathSlotCount));
    for (std::size_t i = 0; i < kPathSlotCount; ++i) {
        EXPECT_EQ(slots[i].data(), SimUsbPath(i));
    }
    EXPECT_TRUE(Untouched(kPathSlotCount));
    // The walk ends once the slots are full, so the surplus devices are not probed either.
    for (int i = kPathSlotCount; i < kDevices; ++i) {
        EXPECT_TRUE(io.CommandNames(SimUsbPath(i)).empty()) << i;
    }

    // The first walk already sent commands to sim3. Without clearing them the check after the
    // three-slot walk would find those.
    io.ClearExchanges();
    EXPECT_EQ(Find(1, 3), 3);
    EXPECT_TRUE(io.CommandNames("usbstor#sim3").empty());
    EXPECT_EQ(Find(1, 0), 0);
}

struct LongPathCase {
    std::size_t length;
    bool kept;    // fits a slot
    bool walkOn;  // the member's record fits the detail buffer
};

TEST_F(DiscoveryTest, PathTooLongForASlotIsPassedOverWhole) {
    // A slot also holds the terminator, so kPathSlotSize - 1 characters are the most that fit. A
    // path of 1019 is skipped and the walk goes on; at 1020 the record itself cannot be read,
    // which ends the walk before "usbstor#next".
    const LongPathCase cases[] = {
        {kPathSlotSize - 1, true, true},
        {kPathSlotSize, false, true},
        {1019, false, true},
        {1020, false, false},
    };
    for (const LongPathCase& c : cases) {
        SCOPED_TRACE(c.length);
        Rig rig;
        std::string longPath = "usbstor#";
        // Pads to the exact length under test; a length below the 8 characters of the prefix would
        // cut the prefix off.
        longPath.resize(c.length, 'x');
        rig.io.AttachBridge(longPath, SimBridge::Enclosure());
        rig.io.AttachBridge("usbstor#next", SimBridge::Enclosure());
        const int count = rig.Find();
        std::vector<std::string> expected;
        if (c.kept) {
            expected.push_back(longPath);
        }
        if (c.walkOn) {
            expected.emplace_back("usbstor#next");
        }
        EXPECT_EQ(rig.Kept(count), expected);
        // The length is judged before probing, so a path that could not be stored costs the device
        // no command.
        if (!c.kept) {
            EXPECT_TRUE(rig.io.CommandNames(longPath).empty());
        }
    }
}

}  // namespace
