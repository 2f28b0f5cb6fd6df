// The update and exit commands on the main form: order of their steps, outcome screens and
// texts, the twins, faults, refreshes nested in the update, and clicks that must do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UpdateCommandRig.h"
#include "sim/SimImageFiles.h"
#include "update/FirmwareImages.h"
#include "update/ImageFileStore.h"

namespace {

struct Twin {
    const char* name;
    Handler handler;
};
const Twin kTwins[] = {{"Visible", &TForm1::TntBtn_updClick}, {"OffScreen", &TForm1::btn_updClick}};

constexpr int kUpdatePumps = 1 + 1 + 65 + 1;  // screen 6, step 8, the pieces, screen 7

class UpdateCommand : public ::testing::Test, public UpdateCommandRig {
protected:
    void SetUp() override {
        Start();
        ASSERT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
        ASSERT_TRUE(UpdateOffered());
    }
};

class UpdateCommandTwins : public UpdateCommand, public ::testing::WithParamInterface<Twin> {};

TEST_P(UpdateCommandTwins, SuccessfulUpdateShowsScreens6Then7) {
    struct Seen {
        std::uint32_t screen;
        std::int32_t busy;
        bool running;  // what the window refuses the end of the session on
        bool updateEnabled, exitEnabled, exitVisible;
        std::string text2, text4;
    };
    std::vector<Seen> seen;
    const auto record = [&](TForm1& f) {
        seen.push_back({f.VisibleScreen(), UpdateBusy, f.UpdateRunning(),
                        f.TntBtn_upd.enabled || f.btn_upd.enabled,
                        f.TntBtn_exit.enabled || f.btn_Exit.enabled,
                        f.TntBtn_exit.visible || f.btn_Exit.visible, f.pnl_Descript_2.caption,
                        f.pnl_Descript_4.caption});
    };
    AtPumpFromNow(1, record);             // in ShowScreen(6)
    AtPumpFromNow(2, record);             // the pump before the download
    AtPumpFromNow(kUpdatePumps, record);  // in ShowScreen(7)
    const int pumpsBefore = ui.Pumps();
    EXPECT_FALSE(form->UpdateRunning());

    const std::size_t first = Click(GetParam().handler);

    EXPECT_FALSE(form->UpdateRunning());
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& step : seen) {
        EXPECT_TRUE(step.running);
    }
    EXPECT_EQ(seen[0].screen, kScreenUpdating);
    EXPECT_EQ(seen[0].busy, 1);
    EXPECT_FALSE(seen[0].updateEnabled || seen[0].exitEnabled || seen[0].exitVisible);
    EXPECT_NE(seen[0].text4, "Updating....");  // the texts follow the screen's pump
    EXPECT_EQ(seen[1].text2, "DO NOT disconnect the device during the FW update.");
    EXPECT_EQ(seen[1].text4, "Updating....");
    EXPECT_EQ(seen[2].screen, kScreenUpdateSuccess);
    EXPECT_EQ(seen[2].busy, 1);
    // The success row sets its texts and then the buttons, after the screen's pump.
    EXPECT_EQ(seen[2].text4, "Updating....");
    EXPECT_FALSE(seen[2].exitVisible || seen[2].exitEnabled);
    EXPECT_EQ(ui.Pumps() - pumpsBefore, kUpdatePumps);

    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_EQ(form->pnl_Descript_1.caption, "");
    EXPECT_EQ(form->pnl_Descript_2.caption, "Please power off/on your USB device");
    EXPECT_EQ(form->pnl_Descript_3.caption, "");
    EXPECT_EQ(form->pnl_Descript_4.caption, "Successfully updated.");
    EXPECT_EQ(form->pnl_Descript_5.caption, "");
    EXPECT_EQ(ui.DebugLines(), std::vector<std::string>{"btn_upd Press\n"});
    EXPECT_TRUE(bridge->HoldsImage(image));
    EXPECT_EQ(bridge->NvramFlag(), kNvramFlagClear);
    const auto lines = LinesFrom(first);
    ASSERT_EQ(lines.size(), 139u);
    EXPECT_TRUE(lines.front().starts_with("BRIDGE_INFO"));
    EXPECT_TRUE(lines.back().starts_with("GET_NVRAM"));
    // The device was held from the update's first command to its last.
    EXPECT_EQ(holder.events, (std::vector<SimDeviceHolder::Event>{
                                 {kFormPath, true, first}, {kFormPath, false, first + 139}}));
}

TEST_P(UpdateCommandTwins, ExitClosesTheWindow) {
    const Handler exits[] = {&TForm1::TntBtn_exitClick, &TForm1::btn_ExitClick};
    const bool visible = GetParam().handler == &TForm1::TntBtn_updClick;
    (form.get()->*exits[visible ? 0 : 1])(form.get());
    EXPECT_EQ(ui.CloseRequests(), 1);
    EXPECT_EQ(ui.Events().back(), "close");
}

INSTANTIATE_TEST_SUITE_P(Twins, UpdateCommandTwins, ::testing::ValuesIn(kTwins), CaseName());

TEST(UpdateCommandTwinsAgree, BothGiveTheSameSequence) {
    UpdateCommandRig visible;
    UpdateCommandRig offScreen;
    visible.Start();
    offScreen.Start();
    const auto logStart = visible.ui.Log().size();
    const std::size_t first = visible.Click(&TForm1::TntBtn_updClick);
    offScreen.Click(&TForm1::btn_updClick);

    const std::vector<std::string> visibleLog(
        visible.ui.Log().begin() + static_cast<long>(logStart), visible.ui.Log().end());
    const std::vector<std::string> offScreenLog(
        offScreen.ui.Log().begin() + static_cast<long>(logStart), offScreen.ui.Log().end());
    EXPECT_EQ(visibleLog, offScreenLog);
    EXPECT_EQ(visible.LinesFrom(first), offScreen.LinesFrom(first));
    EXPECT_EQ(visible.form->pnl_Descript_4.caption, offScreen.form->pnl_Descript_4.caption);
    EXPECT_EQ(visible.form->VisibleScreen(), offScreen.form->VisibleScreen());
}

struct FailureCase {
    const char* name;
    SimCommand failing;  // its next exchange fails
    bool nvramSent;
    std::vector<std::string> debugLines;
};

class UpdateCommandFailure : public UpdateCommand,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateCommandFailure, ShowsScreen8AfterTheButtons) {
    const SimCommand failing = GetParam().failing;
    Disk().faults.push_back({failing, Disk().commandCounts[failing] + 1});
    bool exitShownBeforeScreen8 = false;
    // The failure row sets the buttons first, then shows screen 8 (whose pump comes next).
    const int failurePump = GetParam().nvramSent ? kUpdatePumps : 3;
    AtPumpFromNow(failurePump, [&](TForm1& f) {
        exitShownBeforeScreen8 = f.VisibleScreen() == kScreenUpdateFail && f.TntBtn_exit.visible &&
                                 !f.TntBtn_exit.enabled &&
                                 f.pnl_Descript_4.caption == "Updating....";
    });
    const std::size_t first = Click(&TForm1::TntBtn_updClick);

    EXPECT_TRUE(exitShownBeforeScreen8);
    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateFail);
    EXPECT_EQ(form->pnl_Descript_2.caption, "");
    EXPECT_EQ(form->pnl_Descript_4.caption, "Update Fail!");
    std::vector<std::string> debug = {"btn_upd Press\n"};
    debug.insert(debug.end(), GetParam().debugLines.begin(), GetParam().debugLines.end());
    EXPECT_EQ(ui.DebugLines(), debug);
    const auto lines = LinesFrom(first);
    const bool nvram = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("GET_NVRAM"); });
    EXPECT_EQ(nvram, GetParam().nvramSent);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateCommandFailure,
    ::testing::Values(FailureCase{"UpdateFirmwareFails",
                                  SimCommand::BridgeInfo,
                                  false,
                                  {"Update failed: bridge information unreadable\n"}},
                      FailureCase{
                          "WriteNvramFlagFails",
                          SimCommand::SetNvram,
                          true,
                          {"Set NVRAM Fail.", "Update failed: NVRAM read or write failed\n"}}),
    CaseName());

// Where the devices are reached through the privileged helper, a session it refuses (the
// authorisation denied or dismissed) fails the update before anything is sent, with its words.
TEST(UpdateCommandNotAllowed, FailsWithTheHoldersReasonAndSendsNothing) {
    UpdateCommandRig rig;
    rig.holder.refusal = "not authorised";
    rig.Start();
    ASSERT_TRUE(rig.UpdateOffered());

    const std::size_t first = rig.Click(&TForm1::TntBtn_updClick);

    EXPECT_TRUE(rig.LinesFrom(first).empty());
    rig.ExpectEndState();
    EXPECT_EQ(rig.form->VisibleScreen(), kScreenUpdateFail);
    EXPECT_EQ(rig.ui.DebugLines(),
              (std::vector<std::string>{
                  "btn_upd Press\n",
                  "Update failed: not allowed: not authorised; nothing was written\n"}));
}

// The default build carries no image: it says so at start-up, and UPDATE then fails before
// anything is sent, naming the reason.
TEST(UpdateCommandWithoutImage, FailsNamingTheMissingImageAndSendsNothing) {
    UpdateCommandRig rig;
    rig.images = EmbeddedResourceStore({});
    rig.Start();
    ASSERT_TRUE(rig.UpdateOffered());

    const std::size_t first = rig.Click(&TForm1::TntBtn_updClick);

    EXPECT_TRUE(rig.LinesFrom(first).empty());
    rig.ExpectEndState();
    EXPECT_EQ(rig.form->pnl_Descript_4.caption, "Update Fail!");
    EXPECT_EQ(
        rig.ui.DebugLines(),
        (std::vector<std::string>{UnusableImageNotice({UpdateFailureReason::NoImage}),
                                  "btn_upd Press\n", "Update failed: no image in this build\n"}));
}

// A build that pins the digest but carries no image takes the installed file: when that cannot
// be used, the form says so at start-up naming the file, and UPDATE fails before anything is
// sent; once the right file is there, the same build updates.
TEST(UpdateCommandWithInstalledImage, NamesTheFileWhenItCannotBeUsed) {
    const std::string pin(kTestImageSha256);
    const EmbeddedResource table[] = {PinEntry(pin)};
    const EmbeddedResourceStore carried(table);
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "missing");
        UpdateCommandRig rig;
        SimImageFiles files;
        if (installed) {
            files.Put("/firmware/kvb760.bin", rig.image);
        }
        ImageFileStore store(carried, files, "/firmware/kvb760.bin", ImageFileUse::WhereNotCarried);
        rig.form = CreateMainForm({rig.io, rig.disks, store, rig.ui, &rig.ui, &rig.holder});
        rig.ui.SetForm(rig.form.get());
        ASSERT_TRUE(rig.UpdateOffered());

        const std::size_t first = rig.Click(&TForm1::TntBtn_updClick);

        if (installed) {
            EXPECT_EQ(rig.form->pnl_Descript_4.caption, "Successfully updated.");
            EXPECT_TRUE(rig.bridge->HoldsImage(rig.image));
            continue;
        }
        EXPECT_EQ(rig.form->pnl_Descript_4.caption, "Update Fail!");
        EXPECT_TRUE(rig.LinesFrom(first).empty());
        const std::string reason = "the image file /firmware/kvb760.bin does not exist";
        EXPECT_EQ(rig.ui.DebugLines(),
                  (std::vector<std::string>{"Every update fails before anything is written: " +
                                                reason + " (README, \"The firmware image\").\n",
                                            "btn_upd Press\n", "Update failed: " + reason + "\n"}));
    }
}

// Every exchange of the update made to fail in turn, at the form: the command always ends on
// screen 7 or 8 with EXIT offered, and never claims a success the bridge does not hold.
struct FormSweepCase {
    const char* name;
    FaultKind kind;
    std::uint32_t shortBytes;
};

class UpdateCommandFaultSweep : public ::testing::TestWithParam<FormSweepCase> {};

TEST_P(UpdateCommandFaultSweep, EndsOnScreen7Or8WithoutFalseSuccess) {
    for (int index = 1; index <= 139; ++index) {
        SCOPED_TRACE("fault at update exchange " + std::to_string(index));
        UpdateCommandRig rig;
        rig.Start();
        SimDisk& disk = *rig.io.Find(kFormPath);
        disk.faults.push_back(
            {std::nullopt, disk.exchanges + index, GetParam().kind, GetParam().shortBytes});

        rig.Click(&TForm1::TntBtn_updClick);

        rig.ExpectEndState();
        rig.ExpectHonestOutcome(*rig.bridge);
        if (GetParam().kind == FaultKind::Vanish) {
            EXPECT_EQ(rig.form->VisibleScreen(), kScreenUpdateFail);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdateCommandFaultSweep,
    ::testing::Values(FormSweepCase{"RequestFails", FaultKind::RequestFails, 0},
                      FormSweepCase{"CheckCondition", FaultKind::CheckCondition, 0},
                      FormSweepCase{"ShortData", FaultKind::ShortData, 2},
                      FormSweepCase{"Vanish", FaultKind::Vanish, 0}),
    CaseName());

// A refresh that runs inside the update after a device removal finds another bridge, of
// another family, where the enclosure was: it rewrites DeviceTable, CurrentChip and the
// screen. The update goes on with the device it took at its start, NVRAM flag included.
TEST_F(UpdateCommand, RefreshAfterARemovalRewritesTheTableButNotTheUpdate) {
    constexpr const char* kOtherPath = "usbstor#/dev/sg7";
    std::shared_ptr<SimBridge> other;
    std::size_t refreshEnd = 0;
    AtPumpFromNow(20, [&](TForm1& f) {
        Disk().listed = false;  // gone from the disk list, still answering its own path
        other = io.AttachBridge(kOtherPath, SimBridge::OtherFamily("562"));
        Message removal{kWmDeviceChange, kDbtDeviceRemoveComplete, 0, 0};
        f.Dispatch(removal);
        EXPECT_EQ(UpdateBusy, 0);
        ui.AdvanceTime(kRefreshDelayMs);  // the refresh timer's tick, nested in this pump
        refreshEnd = io.Exchanges().size();
        EXPECT_STREQ(f.DeviceTable[0].InterfacePath, kOtherPath);
        EXPECT_NE(f.CurrentChip, kChipTypeTarget);
    });

    Click(&TForm1::TntBtn_updClick);

    ASSERT_NE(refreshEnd, 0u);
    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_TRUE(bridge->HoldsImage(image));
    EXPECT_EQ(bridge->NvramFlag(), kNvramFlagClear);  // judged by the chip taken at the start
    EXPECT_EQ(other->NvramFlag(), 0);
    for (std::size_t i = refreshEnd; i < io.Exchanges().size(); ++i) {
        EXPECT_EQ(io.Exchanges()[i].path, kFormPath) << io.Exchanges()[i].Text();
    }
    const auto otherCommands = io.CommandNames(kOtherPath);
    EXPECT_EQ(std::count(otherCommands.begin(), otherCommands.end(), "WRITE_BUFFER"), 0);
    EXPECT_EQ(std::count(otherCommands.begin(), otherCommands.end(), "SET_NVRAM"), 0);
}

// A refresh timer started just before the update falls due while the pieces are written
// (each exchange takes 10 ms): its refresh runs inside the update and offers UPDATE again;
// clicks on it do nothing, and the update ends as usual.
TEST_F(UpdateCommand, TimerRefreshInsideTheUpdateAndClicksOnItsUpdateButton) {
    Message change{kWmDeviceChange, kDbtDevNodesChanged, 0, 0};
    form->Dispatch(change);
    ASSERT_TRUE(ui.TimerRunning(kRefreshTimerId));
    Disk().latencyMs = 10;
    bool offeredAgain = false;
    const auto clickBoth = [&](TForm1& f) {
        offeredAgain = offeredAgain || UpdateOffered();
        f.TntBtn_updClick(&f);
        f.btn_updClick(&f);
    };
    for (int pump = 3; pump <= kUpdatePumps + 20; pump += 4) {
        AtPumpFromNow(pump, clickBoth);
    }

    Click(&TForm1::TntBtn_updClick);

    const auto& timers = ui.TimerEvents();
    EXPECT_TRUE(std::any_of(timers.begin(), timers.end(), [](const auto& e) {
        return e.kind == ScriptedUiHost::TimerEvent::Kind::Fire;
    }));
    EXPECT_TRUE(offeredAgain);
    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
    EXPECT_EQ(ui.DebugLines(), std::vector<std::string>{"btn_upd Press\n"});
    EXPECT_EQ(io.CommandNames(kFormPath).size(), io.CommandNames().size());
    const auto commands = io.CommandNames();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "WRITE_BUFFER"), 65);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SET_NVRAM"), 1);
    EXPECT_TRUE(bridge->HoldsImage(image));
}

// A refresh timer that falls due in the outcome screen's own pump runs its refresh there: it
// shows its own screen and hides EXIT. The command still ends on its outcome with EXIT.
struct OutcomePumpCase {
    const char* name;
    bool updateFails;
    bool unplugged;  // the refresh finds no device
    std::uint32_t outcome;
};

class RefreshInTheOutcomePump : public UpdateCommand,
                                public ::testing::WithParamInterface<OutcomePumpCase> {};

TEST_P(RefreshInTheOutcomePump, TheCommandStillEndsOnItsOutcome) {
    const OutcomePumpCase& c = GetParam();
    if (c.updateFails) {
        Disk().faults.push_back(
            {SimCommand::BridgeInfo, Disk().commandCounts[SimCommand::BridgeInfo] + 1});
    }
    std::uint32_t refreshEndedOn = c.outcome;
    AtPumpFromNow(c.updateFails ? 3 : kUpdatePumps, [&](TForm1& f) {
        Disk().listed = !c.unplugged;
        ScriptedUiHost::TimerTick(kRefreshTimerId)(f);
        refreshEndedOn = f.VisibleScreen();
    });

    Click(&TForm1::TntBtn_updClick);

    EXPECT_NE(refreshEndedOn, c.outcome);  // the refresh did show its own screen
    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), c.outcome);
    EXPECT_EQ(form->pnl_Descript_4.caption,
              c.updateFails ? "Update Fail!" : "Successfully updated.");
    ExpectHonestOutcome(*bridge);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefreshInTheOutcomePump,
    ::testing::Values(OutcomePumpCase{"SuccessThenUpdateRequired", false, false,
                                      kScreenUpdateSuccess},
                      OutcomePumpCase{"SuccessThenNoDevice", false, true, kScreenUpdateSuccess},
                      OutcomePumpCase{"FailureThenUpdateRequired", true, false, kScreenUpdateFail},
                      OutcomePumpCase{"FailureThenNoDevice", true, true, kScreenUpdateFail}),
    CaseName());

// UPDATE offered while CurrentChip names another chip (the state a stale version check once
// left behind): the update refuses before sending anything, since without the target chip it
// would skip the NVRAM flag and claim success.
TEST(UpdateCommandChip, UpdateOfferedWhileCurrentChipIsAnotherSendsNothing) {
    constexpr std::uint8_t kOtherChip = 8;
    UpdateCommandRig rig;
    rig.Start();
    ASSERT_TRUE(rig.UpdateOffered());
    rig.form->CurrentChip = kOtherChip;

    const std::size_t first = rig.Click(&TForm1::TntBtn_updClick);

    EXPECT_TRUE(rig.LinesFrom(first).empty());
    rig.ExpectEndState();
    EXPECT_EQ(rig.form->VisibleScreen(), kScreenUpdateFail);
    rig.ExpectHonestOutcome(*rig.bridge);
}

TEST_F(UpdateCommand, ExitDuringTheUpdateLetsItFinish) {
    AtPumpFromNow(10, ScriptedUiHost::Click(&TForm1::TntBtn_exitClick));
    Click(&TForm1::btn_updClick);
    EXPECT_EQ(ui.CloseRequests(), 1);
    ExpectEndState();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateSuccess);
}

// A refresh pumps messages before it disables the buttons: an UPDATE click at any of its
// pumps does nothing.
TEST(UpdateCommandDuringRefresh, ClicksAtEveryPumpOfARefreshAreIgnored) {
    int refreshPumps = 0;
    {
        UpdateCommandRig probe;
        probe.Start();
        const int before = probe.ui.Pumps();
        probe.ui.FireTimer(kRefreshTimerId);
        refreshPumps = probe.ui.Pumps() - before;
    }
    ASSERT_GT(refreshPumps, 1);
    for (int pump = 1; pump <= refreshPumps; ++pump) {
        SCOPED_TRACE("click at refresh pump " + std::to_string(pump));
        UpdateCommandRig rig;
        rig.Start();
        rig.AtPumpFromNow(pump, ScriptedUiHost::Click(pump % 2 == 0 ? &TForm1::btn_updClick
                                                                    : &TForm1::TntBtn_updClick));
        rig.ui.FireTimer(kRefreshTimerId);

        EXPECT_TRUE(rig.ui.DebugLines().empty());
        const auto commands = rig.io.CommandNames();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "WRITE_BUFFER"), 0);
        EXPECT_EQ(rig.form->VisibleScreen(), kScreenUpdateRequired);
        EXPECT_TRUE(rig.UpdateOffered());
        EXPECT_EQ(UpdateBusy, 0);
    }
}

}  // namespace
