// The firmware version check on the selected device: its commands, texts and outcomes.
#include <cstring>

#include "device/ChipIdentification.h"
#include "support/UiFixture.h"

namespace {

// The commands the check sends after classifying the device.
std::vector<std::string> AfterClassification(std::vector<std::string> commands) {
    // When no FLASH_TYPE was sent, the search stops at the end and the result is empty, which is
    // how a test can show that the check went no further than classification.
    const auto first = std::find(commands.begin(), commands.end(), "FLASH_TYPE");
    return {first, commands.end()};
}

// One version as the bridge reports it, with what the form must make of it: displayLine and status
// are panel captions, versionText is the wide text the version screens copy into their row.
struct VersionCase {
    FirmwareVersion version;
    const char* displayLine;
    const char16_t* versionText;
    std::uint32_t screen;
    const char* status;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VersionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.displayLine;
}

}  // namespace

// Building the form already runs the check once, so tests either assert on that start-up result or
// call CheckFirmwareVersion again and compare with it.
class VersionCheckTest : public UiFixture {
protected:
    // A form whose one device is the enclosure; exchanges cleared for the check.
    std::shared_ptr<SimBridge> FormWithEnclosure(FirmwareVersion version = kVersionNeedsUpdate) {
        // The bridge must be attached before the form is built, because the form looks for its
        // device while starting. Clearing afterwards leaves only the exchanges of the test's own
        // check.
        auto bridge = AttachEnclosure(kUsbPath, version);
        Construct();
        io.ClearExchanges();
        return bridge;
    }
};

class VersionTextTest : public VersionCheckTest,
                        public ::testing::WithParamInterface<VersionCase> {};

// No call to the check is needed here; the texts and the screen come from the form's start-up.
TEST_P(VersionTextTest, FormsBothTextsAndPicksTheScreen) {
    const VersionCase& c = GetParam();
    FormWithEnclosure(c.version);

    EXPECT_EQ(form->pnl_Descript_3.caption, c.displayLine);
    EXPECT_EQ(form->pnl_Descript_4.caption, c.status);
    EXPECT_EQ(Version(), c.versionText);
    EXPECT_EQ(form->VisibleScreen(), c.screen);
    EXPECT_EQ(Row(c.screen, kVersionRow), c.versionText);
}

// Each version byte is printed in decimal with at least two digits: 0x3A gives 58, 0x0A gives 10
// and 0xFF widens its field to 255. The third case differs from the first only in the last byte,
// 0x0A against 0x09, yet lands on another screen, so near matches must not count as the version to
// update.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTextTest,
    ::testing::Values(VersionCase{.version = {0x00, 0x02, 0x00, 0x09},
                                  .displayLine = "Firmware version: 00.02.00.09",
                                  .versionText = u"Firmware version: 00.02.00.09",
                                  .screen = kScreenUpdateRequired,
                                  .status = "Status: Update required"},
                      VersionCase{.version = {0x3A, 0x01, 0x00, 0x01},
                                  .displayLine = "Firmware version: 58.01.00.01",
                                  .versionText = u"Firmware version: 58.01.00.01",
                                  .screen = kScreenUpToDate,
                                  .status = "Status: Up to date"},
                      VersionCase{.version = {0x00, 0x02, 0x00, 0x0A},
                                  .displayLine = "Firmware version: 00.02.00.10",
                                  .versionText = u"Firmware version: 00.02.00.10",
                                  .screen = kScreenNotSupported,
                                  .status = "Status: Not support update"},
                      VersionCase{.version = {0xFF, 0xFF, 0x07, 0xFF},
                                  .displayLine = "Firmware version: 255.255.07.255",
                                  .versionText = u"Firmware version: 255.255.07.255",
                                  .screen = kScreenNotSupported,
                                  .status = "Status: Not support update"}));

TEST_F(VersionCheckTest, SendsFlashIdOnlyForFlashTypes0_1And3) {
    auto bridge = FormWithEnclosure();
    for (int type : {0, 1, 2, 3, 4, 0x7F, 0xFF}) {
        SCOPED_TRACE(type);
        bridge->flashType[0] = static_cast<std::uint8_t>(type);
        // Every call classifies the device again, so the log is emptied per type and the
        // classification commands are cut off before comparing.
        io.ClearExchanges();
        form->CheckFirmwareVersion();
        const bool queriesId = type == 0 || type == 1 || type == 3;
        std::vector<std::string> expected = {"FLASH_TYPE"};
        if (queriesId) {
            expected.push_back("FLASH_ID");
        }
        // These two follow whether or not the flash id was queried, and the outcome does not
        // depend on the flash type.
        expected.insert(expected.end(), {"BRIDGE_INFO", "BUSY_STATUS"});
        EXPECT_EQ(AfterClassification(io.CommandNames()), expected);
        EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    }
}

TEST_F(VersionCheckTest, AFailingFlashIdDoesNotStopTheCheck) {
    auto bridge = FormWithEnclosure(kVersionUpToDate);
    bridge->unsupported.insert(SimCommand::FlashId);
    // Leaves the screen that start-up chose; otherwise the assertion would hold even if the second
    // check had stopped early.
    form->ShowScreen(kScreenInitial);
    form->CheckFirmwareVersion();
    EXPECT_EQ(form->VisibleScreen(), kScreenUpToDate);
}

TEST_F(VersionCheckTest, SuccessPumpsInShowScreenAndTwiceAfter) {
    FormWithEnclosure();
    const int before = ui.Pumps();
    form->CheckFirmwareVersion();
    // One pump belongs to ShowScreen and two come after it.
    EXPECT_EQ(ui.Pumps() - before, 3);
}

TEST_F(VersionCheckTest, FailureExitsChangeNothingAndPumpOnce) {
    struct FailureCase {
        const char* name;
        std::function<void(SimBridge&)> fault;
        std::vector<std::string> commands;  // sent after classification
    };
    // The two signature cases each spoil one byte and leave the other, so a check that compared
    // just one of them would fail here. Every list ends at the command that failed or was
    // rejected, so BUSY_STATUS is not sent after a failure.
    const std::vector<FailureCase> cases = {
        {"flash type fails",
         [](SimBridge& b) { b.unsupported.insert(SimCommand::FlashType); },
         {"FLASH_TYPE"}},
        {"bridge info fails",
         [](SimBridge& b) { b.unsupported.insert(SimCommand::BridgeInfo); },
         {"FLASH_TYPE", "FLASH_ID", "BRIDGE_INFO"}},
        {"signature F4 E8",
         [](SimBridge& b) { b.info[1] = 0xE8; },
         {"FLASH_TYPE", "FLASH_ID", "BRIDGE_INFO"}},
        {"signature E4 E7",
         [](SimBridge& b) { b.info[0] = 0xE4; },
         {"FLASH_TYPE", "FLASH_ID", "BRIDGE_INFO"}},
    };
    // One form per case: a successful run first, then the failing one.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimSystem sys;
        auto bridge = sys.io.AttachBridge(kUsbPath, SimBridge::Enclosure(kVersionUpToDate));
        TForm1 local(sys.ports);
        ASSERT_EQ(local.VisibleScreen(), kScreenUpToDate);
        // Sets a screen, button state and caption that differ from what a successful check leaves,
        // so that any write by the failing run shows up.
        local.ShowScreen(kScreenInitial);
        local.btn_upd.visible = local.TntBtn_upd.visible = true;
        local.pnl_Descript_3.caption = "before";
        // The fault goes in after construction, since the start-up check has to succeed to fill
        // VersionText and CurrentChip.
        c.fault(*bridge);
        sys.io.ClearExchanges();
        const int pumps = sys.ui.Pumps();

        local.CheckFirmwareVersion();

        EXPECT_EQ(AfterClassification(sys.io.CommandNames()), c.commands);
        EXPECT_EQ(sys.ui.Pumps() - pumps, 1);
        EXPECT_EQ(local.VisibleScreen(), kScreenInitial);
        EXPECT_TRUE(local.TntBtn_upd.visible);
        EXPECT_EQ(local.pnl_Descript_3.caption, "before");
        // Still the text of the start-up run, where 0x3A was printed as 58: a failed check must
        // not clear or half-write it.
        EXPECT_EQ(std::u16string(VersionText), u"Firmware version: 58.01.00.01");
        EXPECT_EQ(local.CurrentChip, kChipTypeTarget);
    }
}

TEST_F(VersionCheckTest, AnotherChipIsStoredAndGetsNoFlashQuery) {
    FormWithEnclosure();
    // Redirects the selected row to a different bridge behind the form's back. The check has to
    // follow the path in the table as it stands now, not the enclosure found at start-up.
    std::strcpy(form->DeviceTable[0].InterfacePath, "usbstor#/dev/sg9");
    io.AttachBridge("usbstor#/dev/sg9", SimBridge::OtherFamily("580"));
    const std::u16string before = Version();
    const int pumps = ui.Pumps();

    form->CheckFirmwareVersion();

    // The new chip is recorded even though the check ends there, while screen and version text
    // stay as the enclosure left them.
    EXPECT_NE(form->CurrentChip, kChipTypeNone);
    EXPECT_NE(form->CurrentChip, kChipTypeTarget);
    EXPECT_TRUE(AfterClassification(io.CommandNames()).empty());
    EXPECT_EQ(ui.Pumps() - pumps, 1);
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(Version(), before);
}

TEST_F(VersionCheckTest, NoDeviceMeansNoCommandAndNoPump) {
    Construct();
    io.ClearExchanges();
    const int pumps = ui.Pumps();
    form->CheckFirmwareVersion();
    EXPECT_TRUE(io.Exchanges().empty());
    // Unlike the failure exits, which pump once, an empty device list returns before any pump.
    EXPECT_EQ(ui.Pumps(), pumps);
}

TEST_F(VersionCheckTest, NoSelectedRowSendsNothing) {
    FormWithEnclosure();
    // One index below the table and one just past its last row; both must be turned away before
    // the table is indexed.
    for (int index : {-1, static_cast<int>(kDeviceTableRows)}) {
        form->cbb_DeviceList.itemIndex = index;
        io.ClearExchanges();
        form->CheckFirmwareVersion();
        EXPECT_TRUE(io.Exchanges().empty());
    }
}

TEST_F(VersionCheckTest, VersionTextIsBoundedWhateverTheCaption) {
    FormWithEnclosure();
    // The label's caption is the prefix of the version text. At 200 characters it fills the buffer
    // alone, so the version digits are cut off and the last element is left for the terminator.
    form->lab_string_version.wideCaption = std::u16string(200, u'x');
    form->CheckFirmwareVersion();
    EXPECT_EQ(Version(), std::u16string(kVersionTextSize - 1, u'x'));
    EXPECT_EQ(VersionText[kVersionTextSize - 1], u'\0');
}
