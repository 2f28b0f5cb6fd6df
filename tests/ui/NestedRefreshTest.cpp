// Refreshes that run inside the message pumps of another refresh: how deep they may nest, and
// that an outer version check never writes its stale result over the newer state a nested
// refresh left.
#include <algorithm>

#include "UpdateCommandRig.h"
#include "device/ChipCodeTable.h"
#include "sim/SimHotplug.h"
#include "ui/RefreshInProgress.h"

namespace {

constexpr const char* kFlickeringDiskPath = "usbstor#/dev/sg6";
constexpr const char* kFamilyEightPath = "usbstor#/dev/sg7";
constexpr std::uint8_t kShortInfoFamily = 8;
constexpr std::size_t kShortInfoRevisionByte = 11;
constexpr char kRevisionWithoutInformation = '3';

class NestedRefreshTest : public ::testing::Test, protected UpdateCommandRig {
protected:
    // Lets simulated time pass until no refresh is due any more.
    void SettleAll() {
        constexpr int kMaxTicks = 10000;
        for (int tick = 0; tick < kMaxTicks && ui.TimerRunning(kRefreshTimerId); ++tick) {
            ui.AdvanceTime(kRefreshDelayMs);
        }
    }
    void Dispatch(std::uintptr_t event) {
        Message message{kWmDeviceChange, event, 0, 0};
        form->Dispatch(message);
    }
};

// A slow bridge and a USB device that keeps coming and going: the refresh timer falls due
// while each refresh's own commands run, so its tick arrives inside that refresh's next pump.
// Nesting stops at the limit; the device change is still refreshed once the outer ones
// return, and the window ends on the devices attached at the end.
TEST_F(NestedRefreshTest, AnEventStormOverASlowBridgeNestsNoDeeperThanTheLimit) {
    constexpr std::uint32_t kSlowCommandMs = 400;
    constexpr int kStormPumps = 400;
    SimDisk& flickering =
        io.Attach(kFlickeringDiskPath, std::make_shared<SimBridge>(SimBridge::PlainDisk()));
    flickering.present = flickering.listed = false;
    Start();
    ASSERT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    Disk().latencyMs = kSlowCommandMs;

    int deepest = 0;
    const int firstStormPump = ui.Pumps() + 1;
    for (int pump = firstStormPump; pump < firstStormPump + kStormPumps; ++pump) {
        ui.AtPump(pump, [&](TForm1&) {
            deepest = std::max(deepest, RefreshInProgress::Depth());
            if (!ui.TimerRunning(kRefreshTimerId)) {  // the device changes again after each tick
                flickering.present = flickering.listed = !flickering.present;
                Dispatch(kDbtDevNodesChanged);
            }
        });
    }
    Dispatch(kDbtDevNodesChanged);
    SettleAll();

    // The storm has ended with the flickering disk in either state; take it away for good.
    flickering.present = flickering.listed = false;
    Dispatch(kDbtDevNodesChanged);
    SettleAll();

    EXPECT_GT(deepest, 1) << "the storm never nested a refresh";
    EXPECT_LE(deepest, kMaxNestedRefreshes);
    EXPECT_EQ(RefreshInProgress::Depth(), 0);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(form->cbb_DeviceList.items.size(), 1u);
    EXPECT_TRUE(UpdateOffered());
}

// A bridge whose short information block is wrong makes the version check's classification
// open its error box. While the box is open that bridge is unplugged and an enclosure that
// needs the update is plugged in; the refresh that runs in the box's loop offers UPDATE for
// the enclosure. The outer check then resumes: it must leave the newer state alone, and the
// update it offers must go through.
TEST_F(NestedRefreshTest, AStaleVersionCheckLeavesTheNewerRefreshAlone) {
    SimBridge familyEight = SimBridge::OtherFamily(ChipCodeTable[kShortInfoFamily]);
    familyEight.info[kShortInfoRevisionByte] = kRevisionWithoutInformation;
    SimDisk& eight = io.Attach(kFamilyEightPath, std::make_shared<SimBridge>(familyEight));
    SimDisk& enclosure = Disk();
    enclosure.present = enclosure.listed = false;

    // Box 1 opens in the refresh's own classification, box 2 in the version check's.
    ui.SetBoxOpenTime(kRefreshDelayMs);
    ui.WhileBoxOpen(2, [&](TForm1& f) {
        eight.present = eight.listed = false;
        enclosure.present = enclosure.listed = true;
        Message message{kWmDeviceChange, kDbtDevNodesChanged, 0, 0};
        f.Dispatch(message);  // the timer falls due while the box is still open
    });
    Start();

    ASSERT_EQ(ui.Boxes().size(), 2u);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(form->CurrentChip, kChipTypeTarget);
    EXPECT_EQ(form->pnl_Descript_4.caption, "Status: Update required");
    ASSERT_TRUE(UpdateOffered());

    form->TntBtn_updClick(&form->TntBtn_upd);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_TRUE(bridge->HoldsImage(image));
}

}  // namespace
