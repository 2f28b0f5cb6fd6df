// The scripted user-interface port driving the form's timer and device-change handling.
#include "support/UiFixture.h"

// Checks how the form turns device-change events into refreshes, with a simulated clock and a
// scripted pump in place of real time and a message loop. SetUp attaches one enclosure before
// Start, whose own disk enumeration Refreshes leaves out. The tests send events, then move time
// with ui.AdvanceTime, which delivers due timers, or with clock.Advance, which leaves them for the
// next pump.
class ScriptedUiHostTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        AttachEnclosure(kUsbPath);
        Start();
    }
    int Refreshes() const { return disks.enumerations - 1; }  // after the first one
    void DeviceEvent(std::uintptr_t event) { ScriptedUiHost::DeviceEvent(event)(*form); }
};

TEST_F(ScriptedUiHostTest, ABurstOfDeviceChangesLeadsToOneRefreshAfterTheLast) {
    // Events come at 0, 200 and 400 ms and the loop ends at 600. A timer kept from the first event
    // would have fired at 500; each event restarts it, so the refresh comes at 900.
    for (int i = 0; i < 3; ++i) {
        DeviceEvent(kDbtDevNodesChanged);
        ui.AdvanceTime(200);
    }
    EXPECT_EQ(Refreshes(), 0);
    ui.AdvanceTime(299);
    EXPECT_EQ(Refreshes(), 0);
    ui.AdvanceTime(1);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    ui.AdvanceTime(5000);
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(ScriptedUiHostTest, UpdateBusyHoldsBackNodeChangesButNotACompletedRemoval) {
    UpdateBusy = 1;
    DeviceEvent(kDbtDevNodesChanged);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    EXPECT_EQ(UpdateBusy, 1);
    DeviceEvent(kDbtDeviceRemoveComplete);
    EXPECT_EQ(UpdateBusy, 0);
    EXPECT_EQ(ui.TimerDueAt(kRefreshTimerId), clock.NowMs() + kRefreshDelayMs);
}

TEST_F(ScriptedUiHostTest, APumpDeliversATimerThatFellDueMeanwhile) {
    DeviceEvent(kDbtDevNodesChanged);
    clock.Advance(kRefreshDelayMs);  // as device latency or a sleep would
    EXPECT_EQ(Refreshes(), 0);
    form->ShowScreen(kScreenInitial);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
}

TEST_F(ScriptedUiHostTest, ATimerFiresInsideAnOpenBox) {
    AttachEnclosure(kUaspPath);
    // The box stays open just as long as the refresh delay, so the timer started inside it falls
    // due before it closes. By then the second enclosure is unlisted, and the nested refresh finds
    // one and opens no box.
    ui.SetBoxOpenTime(kRefreshDelayMs);
    ui.WhileBoxOpen(1, [this](TForm1& f) {
        io.Find(kUaspPath)->listed = false;
        ScriptedUiHost::DeviceEvent(kDbtDevNodesChanged)(f);
    });
    form->btn_RefreshClick(&form->btn_Refresh);

    EXPECT_EQ(Refreshes(), 2);  // the click and, inside its box, the timer's refresh
    EXPECT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
}

TEST_F(ScriptedUiHostTest, ScriptedActionsRunOnceAtTheirPump) {
    int runs = 0;
    // The first ShowScreen is one pump short of the target, the second reaches it, and the third
    // shows that the action is not repeated.
    ui.AtPump(ui.Pumps() + 2, [&](TForm1&) { ++runs; });
    form->ShowScreen(kScreenInitial);
    EXPECT_EQ(runs, 0);
    form->ShowScreen(kScreenInitial);
    form->ShowScreen(kScreenInitial);
    EXPECT_EQ(runs, 1);
}

TEST_F(ScriptedUiHostTest, AFailedTimerStartMeansNoRefresh) {
    ui.failTimerStart = true;
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(1000);
    EXPECT_EQ(Refreshes(), 0);
}
