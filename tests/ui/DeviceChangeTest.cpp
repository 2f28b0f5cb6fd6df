// The device-change auto-refresh on simulated time: device events restart the one-shot
// refresh timer, its tick refreshes once, and a running update holds back node changes.
#include "support/UiFixture.h"

namespace {

using TimerKind = ScriptedUiHost::TimerEvent::Kind;

// Tests send messages straight to the form's Dispatch and move the simulated clock by hand.
// Refreshes are counted by disk listings, not read off the screen, because a refresh may end on
// the same screen it began on.
class DeviceChangeTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        AttachEnclosure(kUsbPath);
        Start();
        // Starting the form already runs a refresh, so the baseline is taken after Start; taken
        // earlier, that refresh would be counted as one caused by an event.
        refreshesAtStart = disks.enumerations;
    }

    void Send(std::uint32_t msg, std::uintptr_t wParam) {
        Message message{msg, wParam, 0, 0};
        form->Dispatch(message);
        // Checked for every message sent through here, including those the form ignores.
        EXPECT_EQ(message.Result, 0);
    }
    void DeviceEvent(std::uintptr_t event) { Send(kWmDeviceChange, event); }

    // Refreshes since the form was started; each one lists the disks once.
    int Refreshes() const { return disks.enumerations - refreshesAtStart; }

    // Simulated times at which timer 101 fired.
    std::vector<std::uint64_t> RefreshTicks() const {
        std::vector<std::uint64_t> ticks;
        for (const auto& e : ui.TimerEvents()) {
            // Only firings of this timer count; other kinds of timer event and other ids are
            // skipped.
            if (e.kind == TimerKind::Fire && e.id == kRefreshTimerId) {
                ticks.push_back(e.at);
            }
        }
        return ticks;
    }

    int refreshesAtStart = 0;
};

TEST_F(DeviceChangeTest, ABurstOfNodeChangesRefreshesOnce500MsAfterTheLast) {
    const std::uint64_t start = clock.NowMs();
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(200);
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(200);
    DeviceEvent(kDbtDevNodesChanged);

    // The last event came at start + 400, so the tick is due at start + 900. This step reaches
    // start + 899. Had the later events not restarted the timer, the first one would have fired at
    // start + 500 and the count would already be 1.
    ui.AdvanceTime(499);
    EXPECT_EQ(Refreshes(), 0);
    ui.AdvanceTime(1);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(RefreshTicks(), std::vector<std::uint64_t>{start + 900});
    EXPECT_EQ(form->VisibleScreen(), 3u);
}

TEST_F(DeviceChangeTest, EachQualifyingEventStopsThenRestartsTheTimer) {
    const std::size_t before = ui.Log().size();
    DeviceEvent(kDbtDevNodesChanged);
    DeviceEvent(kDbtDeviceRemoveComplete);
    // Starting the form may have logged lines of its own, so only the tail written after the count
    // was taken is compared.
    const std::vector<std::string> log(ui.Log().begin() + static_cast<long>(before),
                                       ui.Log().end());
    // The stop comes even before the first start, when no timer is running: the handler does not
    // look whether there is one.
    EXPECT_EQ(log, (std::vector<std::string>{"timer stop 101", "timer start 101 500",
                                             "timer stop 101", "timer start 101 500"}));
}

TEST_F(DeviceChangeTest, AfterATickNoSecondRefreshFollowsWithoutANewEvent) {
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(500);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    // Ten delays long, so a timer that repeated would show up here as extra refreshes.
    ui.AdvanceTime(5000);
    EXPECT_EQ(Refreshes(), 1);

    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(500);
    EXPECT_EQ(Refreshes(), 2);
}

TEST_F(DeviceChangeTest, TheTickStopsTheTimerBeforeTheRefreshRuns) {
    DeviceEvent(kDbtDevNodesChanged);
    bool runningDuringRefresh = true;
    // Pumps are numbered across the host's whole life, so Pumps() + 1 is the next one, the first
    // pump of the coming refresh. The flag starts as true so that the test also fails if the hook
    // never runs.
    ui.AtPump(ui.Pumps() + 1,
              [&](TForm1&) { runningDuringRefresh = ui.TimerRunning(kRefreshTimerId); });
    ui.AdvanceTime(500);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_FALSE(runningDuringRefresh);
}

TEST_F(DeviceChangeTest, ANodeChangeDuringAnUpdateStartsNoTimer) {
    // The flag is set by hand and no update runs, so only the event handler could change it.
    UpdateBusy = 1;
    DeviceEvent(kDbtDevNodesChanged);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    EXPECT_EQ(UpdateBusy, 1);
    ui.AdvanceTime(1000);
    EXPECT_EQ(Refreshes(), 0);
}

// Unlike a node change, a removal is not held back by a running update: it clears UpdateBusy and
// starts the timer as usual.
TEST_F(DeviceChangeTest, ARemovalDuringAnUpdateClearsTheFlagAndStartsTheTimer) {
    UpdateBusy = 1;
    DeviceEvent(kDbtDeviceRemoveComplete);
    EXPECT_EQ(UpdateBusy, 0);
    EXPECT_TRUE(ui.TimerRunning(kRefreshTimerId));
    ui.AdvanceTime(500);
    EXPECT_EQ(Refreshes(), 1);
}

// UpdateBusy is looked at when the event arrives, not when the timer ticks, so the refresh runs
// with the flag at 1 and leaves it at 1.
TEST_F(DeviceChangeTest, ATimerStartedBeforeAnUpdateStillRefreshes) {
    DeviceEvent(kDbtDevNodesChanged);
    UpdateBusy = 1;
    ui.AdvanceTime(500);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(UpdateBusy, 1);
}

TEST_F(DeviceChangeTest, OtherEventsAndTimersDoNothingAndAreNotPassedOn) {
    struct Case {
        const char* name;
        std::uint32_t msg;
        std::uintptr_t wParam;
    };
    const Case cases[] = {
        {"arrival", kWmDeviceChange, kDbtDeviceArrival},
        {"query remove", kWmDeviceChange, 0x8001},
        {"remove pending", kWmDeviceChange, 0x8003},
        {"config changed", kWmDeviceChange, 0x0018},
        {"timer 100", kWmTimer, kRefreshTimerId - 1},
        {"timer 102", kWmTimer, kRefreshTimerId + 1},
        {"timer 0", kWmTimer, 0},
    };
    for (const bool timerRunning : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (timerRunning ? ", timer running" : ""));
            ui.StopTimer(kRefreshTimerId);
            if (timerRunning) {
                ui.StartTimer(kRefreshTimerId, kRefreshDelayMs);
            }
            // Taken after the timer was set up for this round, since that setup may add timer
            // events itself.
            const std::uint64_t due = ui.TimerDueAt(kRefreshTimerId);
            const std::size_t timerEvents = ui.TimerEvents().size();
            const int enumerations = disks.enumerations;

            Send(c.msg, c.wParam);

            // The clock stands still here, so a stop and restart would give the same due time; the
            // number of timer events is what reveals it.
            EXPECT_EQ(ui.TimerEvents().size(), timerEvents);
            EXPECT_EQ(ui.TimerDueAt(kRefreshTimerId), due);
            EXPECT_EQ(disks.enumerations, enumerations);
            EXPECT_EQ(form->InheritedMessages(), 0);
        }
    }
}

TEST_F(DeviceChangeTest, AFailedTimerStartIsNotReportedAndNoRefreshFollows) {
    ui.failTimerStart = true;
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(1000);
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(DeviceChangeTest, TheRefreshShowsTheDeviceThatCameOrWent) {
    SimDisk& enclosure = *io.Find(kUsbPath);
    enclosure.present = enclosure.listed = false;
    DeviceEvent(kDbtDeviceRemoveComplete);
    DeviceEvent(kDbtDevNodesChanged);
    // Both events fall at the same simulated time and share one tick, which is why the test ends
    // with two refreshes for three events.
    ui.AdvanceTime(500);
    EXPECT_EQ(form->VisibleScreen(), 2u);

    enclosure.present = enclosure.listed = true;
    DeviceEvent(kDbtDevNodesChanged);
    ui.AdvanceTime(500);
    EXPECT_EQ(form->VisibleScreen(), 3u);
    EXPECT_EQ(Refreshes(), 2);
}

}  // namespace
