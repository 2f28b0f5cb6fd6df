// The whole cycle on simulated time: update, power cycle, plug and unplug, with the device
// events that a real plug or unplug raises, and the embedded test image.
#include "UpdateCommandRig.h"
#include "sim/SimHotplug.h"

namespace {

// The form started on the enclosure, with devices plugged and unplugged as a real USB device
// is: SimHotplug raises the events a real plug or unplug raises.
class DeviceChangeCycleTest : public ::testing::Test, protected UpdateCommandRig {
protected:
    void SetUp() override {
        bridge->acceptedImage = image;  // the power cycle runs what was downloaded
        Start();
    }

    // The refresh timer's delay, on the simulated clock.
    void Settle() { ui.AdvanceTime(kRefreshDelayMs); }
    std::u16string Row(std::size_t row) const {
        return form->Group(form->VisibleScreen()).rows[row];
    }

    SimHotplug hotplug{[this](std::uintptr_t event) {
        Message message{kWmDeviceChange, event, 0, 0};
        form->Dispatch(message);
    }};
};

TEST_F(DeviceChangeCycleTest, UpdatePowerCycleAndTheWindowSaysUpToDate) {
    ASSERT_EQ(form->VisibleScreen(), 3u);
    EXPECT_EQ(Row(1), u"Firmware version: 00.02.00.09");

    form->TntBtn_updClick(&form->TntBtn_upd);
    ASSERT_EQ(form->VisibleScreen(), 7u);

    hotplug.PowerCycle(Disk(), *bridge);
    EXPECT_EQ(form->VisibleScreen(), 7u);  // nothing before the timer's tick
    Settle();
    EXPECT_EQ(form->VisibleScreen(), 5u);
    EXPECT_EQ(Row(1), u"Firmware version: 58.01.00.01");
    EXPECT_EQ(Row(2), u"Status: Up to date");

    hotplug.Unplug(Disk());
    Settle();
    EXPECT_EQ(form->VisibleScreen(), 2u);
    hotplug.Plug(Disk());
    Settle();
    EXPECT_EQ(form->VisibleScreen(), 5u);
}

TEST_F(DeviceChangeCycleTest, ADevicePluggedDuringTheUpdateBringsNoRefresh) {
    SimDisk& other =
        io.Attach("usbstor#/dev/sg5", std::make_shared<SimBridge>(SimBridge::OtherFamily("580")));
    other.present = other.listed = false;
    ui.AtPump(ui.Pumps() + 10, [&](TForm1&) { hotplug.Plug(other); });
    const int refreshes = disks.enumerations;

    form->TntBtn_updClick(&form->TntBtn_upd);
    ui.AdvanceTime(std::uint64_t{10} * kRefreshDelayMs);

    EXPECT_EQ(disks.enumerations, refreshes);
    EXPECT_EQ(form->VisibleScreen(), 7u);
    EXPECT_TRUE(bridge->HoldsImage(image));
}

TEST_F(DeviceChangeCycleTest, UnpluggingDuringTheUpdateFailsItAndThenShowsNoDevice) {
    ui.AtPump(ui.Pumps() + 10, [&](TForm1&) {
        hotplug.Unplug(Disk());
        EXPECT_EQ(UpdateBusy, 0);
        EXPECT_TRUE(ui.TimerRunning(kRefreshTimerId));
    });

    form->TntBtn_updClick(&form->TntBtn_upd);
    EXPECT_EQ(form->VisibleScreen(), 8u);
    EXPECT_EQ(UpdateBusy, 0);

    Settle();
    EXPECT_EQ(form->VisibleScreen(), 2u);
}

}  // namespace
