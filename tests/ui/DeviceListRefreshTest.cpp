// The device-list refresh: outcomes, list items and labels, limits and nested refreshes.
#include <functional>

#include "support/UiFixture.h"
#include "ui/DeviceListRefresh.h"

namespace {

// One row of the outcome table: attach prepares the devices before the form is built, and the
// other members are what the form must show once its first refresh has ended.
struct OutcomeCase {
    const char* name;
    std::function<void(SimDeviceIo&)> attach;
    std::uint32_t screen;
    // Visible comes first, then enabled: {false, true} is a button that is hidden but still
    // enabled, and kHidden has both false.
    ButtonState update;
    ButtonState exit;
    std::vector<std::string> items;
    bool listEnabled;
    std::vector<std::string> descript;  // pnl_Descript_1 .. 5
    std::size_t boxes;
};
// GoogleTest finds this overload through the argument's namespace and prints the case by its name
// instead of its raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// The label after the prefix is the full 24 bytes of the inquiry text: the vendor padded to 8 and
// the product padded to 16. The trailing spaces are kept, so trimming them here would break the
// comparisons.
const std::string kUsbLabel = "<<USB>> Tolvi   R9 M.2 NVMe     ";
// One empty text for each of the five description panels.
const std::vector<std::string> kNoTexts(5);

}  // namespace

// Adds nothing to UiFixture. Tests attach their devices before Construct, because building the
// form runs the first refresh.
class RefreshTest : public UiFixture {};

class RefreshOutcomeTest : public RefreshTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(RefreshOutcomeTest, EndsOnTheScreenAndButtonsOfItsOutcome) {
    const OutcomeCase& c = GetParam();
    c.attach(io);
    Construct();

    EXPECT_EQ(form->VisibleScreen(), c.screen);
    EXPECT_EQ(Update(), c.update);
    EXPECT_EQ(Exit(), c.exit);
    EXPECT_EQ(form->cbb_DeviceList.items, c.items);
    // The first row is selected in every outcome, even when it is only a placeholder.
    EXPECT_EQ(form->cbb_DeviceList.itemIndex, 0);
    EXPECT_EQ(form->cbb_DeviceList.enabled, c.listEnabled);
    const std::vector<std::string> descript = {
        form->pnl_Descript_1.caption, form->pnl_Descript_2.caption, form->pnl_Descript_3.caption,
        form->pnl_Descript_4.caption, form->pnl_Descript_5.caption};
    EXPECT_EQ(descript, c.descript);
    EXPECT_EQ(ui.Boxes().size(), c.boxes);
}

// The cases split first by how many devices are found and listed, then by the version of a single
// one. Finding no path puts a message in the list and disables it, while finding a path that
// cannot be listed leaves one empty item in an enabled list and keeps the initial screen.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefreshOutcomeTest,
    ::testing::Values(
        OutcomeCase{.name = "NoPath",
                    .attach = [](SimDeviceIo&) {},
                    .screen = kScreenNoDevice,
                    .update = kHidden,
                    .exit = {false, true},
                    .items = {"No available device!!!"},
                    .listEnabled = false,
                    .descript = {"", "", "No compatible USB device were found.",
                                 "Please plug a compatible USB device.", ""},
                    .boxes = 0},
        OutcomeCase{
            .name = "TwoListed",
            .attach =
                [](SimDeviceIo& io) {
                    io.AttachBridge(kUsbPath, SimBridge::Enclosure());
                    io.AttachBridge(kUaspPath, SimBridge::Enclosure());
                },
            .screen = kScreenMultipleAttach,
            .update = kHidden,
            .exit = {false, true},
            .items = {kUsbLabel, "<<UASP>> Tolvi   R9 M.2 NVMe     "},
            .listEnabled = true,
            .descript = {"", "Multiple USB drives are attached.", "Please disconnect all devices.",
                         "except the one that needs to be updated.", ""},
            .boxes = 1},
        OutcomeCase{
            .name = "OneNeedsUpdate",
            .attach = [](SimDeviceIo& io) { io.AttachBridge(kUsbPath, SimBridge::Enclosure()); },
            .screen = kScreenUpdateRequired,
            .update = {true, true},
            .exit = {false, true},
            .items = {kUsbLabel},
            .listEnabled = true,
            .descript = {"", "", "Firmware version: 00.02.00.09", "Status: Update required", ""},
            .boxes = 0},
        OutcomeCase{.name = "OneUpToDate",
                    .attach =
                        [](SimDeviceIo& io) {
                            io.AttachBridge(kUsbPath, SimBridge::Enclosure(kVersionUpToDate));
                        },
                    .screen = kScreenUpToDate,
                    .update = {false, false},
                    .exit = {true, true},
                    .items = {kUsbLabel},
                    .listEnabled = true,
                    .descript = {"", "", "Firmware version: 58.01.00.01", "Status: Up to date", ""},
                    .boxes = 0},
        OutcomeCase{
            .name = "OneNotSupported",
            .attach =
                [](SimDeviceIo& io) {
                    // One above the version that can be updated, which is enough to make it
                    // unsupported. The last part is shown in decimal, as 10 and not 0A.
                    io.AttachBridge(kUsbPath, SimBridge::Enclosure({0, 2, 0, 10}));
                },
            .screen = kScreenNotSupported,
            .update = {false, false},
            .exit = {true, true},
            .items = {kUsbLabel},
            .listEnabled = true,
            .descript = {"", "", "Firmware version: 00.02.00.10", "Status: Not support update", ""},
            .boxes = 0},
        OutcomeCase{.name = "OneVersionCheckFails",
                    .attach =
                        [](SimDeviceIo& io) {
                            // The bridge still identifies itself, so the device is listed, but the
                            // version check cannot finish without this command. The screen
                            // therefore stays the initial one, with UPDATE visible but disabled.
                            io.AttachBridge(kUsbPath, SimBridge::Enclosure())
                                ->unsupported.insert(SimCommand::FlashType);
                        },
                    .screen = kScreenInitial,
                    .update = {true, false},
                    .exit = {false, true},
                    .items = {kUsbLabel},
                    .listEnabled = true,
                    .descript = kNoTexts,
                    .boxes = 0},
        OutcomeCase{
            .name = "PathsFoundNoneListed",
            .attach = [](SimDeviceIo& io) { io.AttachBridge(kUsbPath, UnidentifiedBridge()); },
            .screen = kScreenInitial,
            .update = {true, false},
            .exit = {false, true},
            .items = {""},
            .listEnabled = true,
            .descript = kNoTexts,
            .boxes = 0}),
    [](const auto& param) { return std::string(param.param.name); });

// What a handler running in the refresh's message pumps sees: in the first (screen 0) nothing
// else of the refresh has happened yet; in the second (the outcome's screen) the buttons are
// set and the off-screen texts are not.
struct PumpCase {
    const char* name;
    std::function<void(SimDeviceIo&)> attach;
    // The screen that must already be showing at the second pump.
    std::uint32_t screen;
    bool updateShown;  // in the second pump
};
void PrintTo(const PumpCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshPumpTest : public RefreshTest, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(RefreshPumpTest, HandlersInThePumpsSeeOnlyTheStepsBefore) {
    const PumpCase& c = GetParam();
    c.attach(io);
    // The expectations inside the hooks are skipped silently if a pump never happens, so each hook
    // records that it ran.
    bool first = false;
    bool second = false;
    // Both hooks have to be set before Construct, since pumps 1 and 2 belong to the refresh that
    // runs while the form is being built.
    ui.AtPump(1, [&](TForm1& f) {
        first = true;
        EXPECT_EQ(f.VisibleScreen(), kScreenInitial);
        // These are still the captions from the layout; the refresh clears them only after its
        // first pump.
        EXPECT_EQ(f.pnl_Descript_1.caption, "pnl_1");
        EXPECT_EQ(f.pnl_Descript_4.caption, "pnl_4");
        EXPECT_TRUE(f.TntBtn_exit.visible && f.btn_Exit.visible);
        EXPECT_TRUE(f.TntBtn_upd.enabled && f.btn_upd.enabled);
    });
    ui.AtPump(2, [&](TForm1& f) {
        second = true;
        EXPECT_EQ(f.VisibleScreen(), c.screen);
        EXPECT_EQ(f.TntBtn_upd.visible, c.updateShown);
        EXPECT_EQ(f.btn_upd.visible, c.updateShown);
        // Holds for the four cases listed below. The screen for an unsupported version shows the
        // exit button too, so a case for it would need this condition widened.
        EXPECT_EQ(f.TntBtn_exit.visible, c.screen == kScreenUpToDate);
        for (const Control* text : {&f.pnl_Descript_2, &f.pnl_Descript_3, &f.pnl_Descript_4}) {
            EXPECT_EQ(text->caption, "");
        }
    });
    Construct();
    EXPECT_TRUE(first && second);
}

INSTANTIATE_TEST_SUITE_P(
    Pumps, RefreshPumpTest,
    ::testing::Values(PumpCase{"NoPath", [](SimDeviceIo&) {}, kScreenNoDevice, false},
                      PumpCase{"TwoListed",
                               [](SimDeviceIo& io) {
                                   io.AttachBridge(kUsbPath, SimBridge::Enclosure());
                                   io.AttachBridge(kUaspPath, SimBridge::Enclosure());
                               },
                               kScreenMultipleAttach, false},
                      PumpCase{"OneNeedsUpdate",
                               [](SimDeviceIo& io) {
                                   io.AttachBridge(kUsbPath, SimBridge::Enclosure());
                               },
                               kScreenUpdateRequired, true},
                      PumpCase{"OneUpToDate",
                               [](SimDeviceIo& io) {
                                   io.AttachBridge(kUsbPath,
                                                   SimBridge::Enclosure(kVersionUpToDate));
                               },
                               kScreenUpToDate, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RefreshTest, SeveralDevicesWarnWithTheLabelsTextsAndSkipTheVersionCheck) {
    AttachEnclosure(kUsbPath);
    AttachEnclosure(kUaspPath);
    Construct();

    ASSERT_EQ(ui.Boxes().size(), 1u);
    const ScriptedUiHost::Box& box = ui.Boxes()[0];
    EXPECT_TRUE(box.wide);
    EXPECT_EQ(box.caption, "Warring");
    EXPECT_EQ(box.text,
              "Multiple USB drives are attached. Please disconnect all devices except the one "
              "that needs to be updated.");
    EXPECT_EQ(box.style, kWarningBox);
    // The version check needs this command, as the OneVersionCheckFails case shows, so its absence
    // proves that the check was skipped for both devices.
    for (const std::string& command : io.CommandNames()) {
        EXPECT_NE(command, "FLASH_TYPE");
    }
    EXPECT_EQ(form->DeviceCount, 2);
}

TEST_F(RefreshTest, NoPathSendsNoCommand) {
    // A failed enumeration must end just as an empty system does: no devices, the no-device screen
    // and no command sent.
    disks.failWhole = true;
    Construct();
    EXPECT_TRUE(io.Exchanges().empty());
    EXPECT_EQ(form->DeviceCount, 0);
    EXPECT_EQ(form->VisibleScreen(), kScreenNoDevice);
}

TEST_F(RefreshTest, PrefixesFollowTheLowerCasedPath) {
    // Discovery matches the bus tokens as they stand; the letters elsewhere are upper case.
    AttachEnclosure("sbp2#/dev/SG4");
    AttachEnclosure("scsi#/DEV/sg3");
    // This path starts as a plain USB one but has "Scsi" near its end. Once the path is
    // lower-cased that is enough for the UASP prefix, so a match on "scsi" anywhere outranks the
    // usbstor token.
    AttachEnclosure("usbstor#/dev/sg2-Scsi");
    Construct();

    const std::vector<std::string> expected = {"<<1394>> Tolvi   R9 M.2 NVMe     ",
                                               "<<UASP>> Tolvi   R9 M.2 NVMe     ",
                                               "<<UASP>> Tolvi   R9 M.2 NVMe     "};
    EXPECT_EQ(form->cbb_DeviceList.items, expected);
    EXPECT_STREQ(form->DeviceTable[0].InterfacePath, "sbp2#/dev/sg4");
    EXPECT_STREQ(form->DeviceTable[1].InterfacePath, "scsi#/dev/sg3");
    EXPECT_STREQ(form->DeviceTable[2].InterfacePath, "usbstor#/dev/sg2-scsi");
}

TEST_F(RefreshTest, LabelsAreAtMost24BytesAndShownSafely) {
    // Vendor and product fill bytes 8 to 31 of the inquiry data with no zero among them, so only
    // the length limit can end the label. The 'Z' at byte 32 would appear if one byte too many
    // were read.
    auto full = AttachEnclosure(kUsbPath);
    full->SetInquiryText("VENDORXX", "PRODUCT_16_CHARS");  // no zero among the 24 bytes
    full->inquiry[32] = 'Z';                               // the byte after the label
    auto odd = AttachEnclosure("usbstor#/dev/sg5");
    // The escape byte and the newline are each shown as '?'. The product text starts at byte 16,
    // so the zero put at byte 20 replaces the \x7f and cuts off the \xff behind it, which leaves
    // "Ven?[2J Pro?".
    odd->SetInquiryText("Ven\x1b[2J", "Pro\n\x7f\xff");
    odd->inquiry[8 + 12] = 0;  // label ends at its first zero
    // A label whose first byte is zero is empty, and the row shows the prefix alone.
    auto zero = AttachEnclosure("usbstor#/dev/sg6");
    std::fill(zero->inquiry.begin() + 8, zero->inquiry.begin() + 32, std::uint8_t{0});
    Construct();

    const std::vector<std::string> expected = {"<<USB>> VENDORXXPRODUCT_16_CHARS",
                                               "<<USB>> Ven?[2J Pro?", "<<USB>> "};
    EXPECT_EQ(form->cbb_DeviceList.items, expected);
}

TEST_F(RefreshTest, DeviceWhoseInquiryFailsGetsAnEmptyLabel) {
    AttachEnclosure(kUsbPath);
    SimDisk& second =
        io.Attach("usbstor#/dev/sg5", std::make_shared<SimBridge>(SimBridge::Enclosure()));
    // With a text of its own, the second row tells the possible mistakes apart: "Other" would mean
    // the fault did not strike, and the first device's text would mean its label was carried over.
    std::static_pointer_cast<SimBridge>(second.target)->SetInquiryText("Other", "Device");
    // The refresh's own INQUIRY is the second one the device receives (after the probe's).
    second.faults.push_back({SimCommand::Inquiry, 2, FaultKind::RequestFails, 0});
    Construct();

    const std::vector<std::string> expected = {kUsbLabel, "<<USB>> "};
    EXPECT_EQ(form->cbb_DeviceList.items, expected);
}

TEST_F(RefreshTest, UnlistedDeviceLeavesRowZeroToTheListedOneInEitherOrder) {
    // Each round uses its own simulated system and its own form, so nothing carries over from the
    // other order.
    for (bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst);
        SimSystem sys;
        if (listedFirst) {
            sys.io.AttachBridge(kUsbPath, SimBridge::Enclosure());
            sys.io.AttachBridge("usbstor#/dev/sg9", UnidentifiedBridge());
        } else {
            sys.io.AttachBridge("usbstor#/dev/sg9", UnidentifiedBridge());
            sys.io.AttachBridge(kUsbPath, SimBridge::Enclosure());
        }
        TForm1 local(sys.ports);
        EXPECT_EQ(local.cbb_DeviceList.items, std::vector<std::string>{kUsbLabel});
        EXPECT_STREQ(local.DeviceTable[0].InterfacePath, kUsbPath);
        // The count includes the device that could not be listed, so it may exceed the number of
        // filled rows. The screen follows the listed devices instead: one is listed, so its
        // version is checked.
        EXPECT_EQ(local.DeviceCount, 2);
        EXPECT_EQ(local.VisibleScreen(), kScreenUpdateRequired);
    }
}

TEST_F(RefreshTest, UpdateRequiredAfterUpToDateRunKeepsExitVisible) {
    auto bridge = AttachEnclosure(kUsbPath, kVersionUpToDate);
    Construct();
    ASSERT_EQ(form->VisibleScreen(), kScreenUpToDate);
    bridge->SetVersion(kVersionNeedsUpdate);
    // Called directly, without the reset that a whole refresh does first. The exit button shown by
    // the up-to-date result therefore stays, whereas a fresh refresh with this version hides it.
    form->CheckFirmwareVersion();

    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(Update(), (ButtonState{true, true}));
    EXPECT_EQ(Exit(), (ButtonState{true, true}));
}

TEST_F(RefreshTest, ARefreshNestedInTheWarningBoxRunsToItsEndFirst) {
    AttachEnclosure(kUsbPath);
    AttachEnclosure(kUaspPath);
    // Box 1 is the outer refresh's warning about several devices. The click runs a complete second
    // refresh inside that box's loop, and with one device left it opens no box of its own.
    ui.WhileBoxOpen(1, [this](TForm1& f) {
        io.Find(kUaspPath)->listed = false;  // the user unplugs one device
        f.btn_RefreshClick(&f.btn_Refresh);
    });
    Construct();

    // The outer refresh had finished its work before the box; the nested one has the last
    // word on screen, list and buttons.
    EXPECT_EQ(ui.Boxes().size(), 1u);
    // If the outer refresh still wrote anything after its box closed, the multiple-devices screen
    // or the second list item would come back here.
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(form->cbb_DeviceList.items, std::vector<std::string>{kUsbLabel});
    EXPECT_EQ(form->DeviceCount, 1);
    EXPECT_EQ(Update(), (ButtonState{true, true}));
}

TEST_F(RefreshTest, ARefreshNestedInTheFirstPumpIsFollowedByTheOuterOne) {
    AttachEnclosure(kUsbPath);
    // No screen has this value, so it stays in place if the hook never runs.
    int nestedEndedOn = -1;
    // The first pump comes before the devices are looked for. The nested refresh runs to its end
    // without a device, then the outer one goes on to search and finds the device that the hook
    // has put back.
    ui.AtPump(1, [&](TForm1& f) {
        io.Find(kUsbPath)->listed = false;
        f.btn_RefreshClick(&f.btn_Refresh);
        nestedEndedOn = static_cast<int>(f.VisibleScreen());
        io.Find(kUsbPath)->listed = true;
    });
    Construct();

    EXPECT_EQ(nestedEndedOn, static_cast<int>(kScreenNoDevice));
    EXPECT_EQ(form->VisibleScreen(), kScreenUpdateRequired);
    EXPECT_EQ(form->cbb_DeviceList.items, std::vector<std::string>{kUsbLabel});
    // The nested refresh had disabled the list when it found nothing; the outer one has to enable
    // it again.
    EXPECT_TRUE(form->cbb_DeviceList.enabled);
}

// ListDevices is called directly with a prepared list of paths, two more than the table holds,
// instead of going through the disk enumeration.
TEST_F(RefreshTest, ListingStopsAt128DevicesWithABox) {
    constexpr int kPaths = 130;
    std::vector<PathSlot> paths(kPaths);
    for (int i = 0; i < kPaths; ++i) {
        const std::string path = "usbstor#/dev/sg" + std::to_string(100 + i);
        io.AttachBridge(path, SimBridge::Enclosure());
        // Only the characters are copied, without a terminating zero; the text ends because the
        // vector creates its slots zeroed.
        std::copy(path.begin(), path.end(), paths[i].begin());
    }
    disks.failWhole = true;  // the form's own first refresh finds nothing
    Construct();
    // From here on, the recorded commands are those that ListDevices causes.
    io.ClearExchanges();
    IDEAccess ideAccess(io);
    ChipIdentifier chips(ideAccess, ui);

    // The paths run from sg100 to sg229 and the first 128 are taken, so sg227 lands in row 127 and
    // sg228 is the first one left out.
    EXPECT_EQ(ListDevices(*form, ideAccess, chips, paths, kPaths), 128);
    EXPECT_EQ(form->cbb_DeviceList.items.size(), 128u);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_FALSE(ui.Boxes()[0].wide);
    EXPECT_EQ(ui.Boxes()[0].text, "The tool only can show 128 disks.");
    EXPECT_EQ(ui.Boxes()[0].caption, "Warning");
    EXPECT_EQ(ui.Boxes()[0].style, kWarningBox);
    EXPECT_TRUE(io.CommandNames("usbstor#/dev/sg228").empty());  // never examined
    EXPECT_STREQ(form->DeviceTable[127].InterfacePath, "usbstor#/dev/sg227");
}

TEST_F(RefreshTest, ResetsTheButtonsAndTextsBeforeFindingDevices) {
    AttachEnclosure(kUsbPath, kVersionUpToDate);
    Construct();
    // Leftovers the refresh must clear: a caption and a font style are changed by hand, and the
    // exit buttons are already visible from the up-to-date result.
    form->pnl_Descript_1.caption = "stale";
    form->pnl_Descript_5.fontStyle = FontStyle::kBold;
    // Enabled is normally true after a refresh; setting it to false shows that the refresh hides
    // these buttons without touching it.
    form->TntBtn_exit.enabled = false;
    form->btn_Exit.enabled = false;
    bool checked = false;
    // The next pump is the first one of the refresh clicked below.
    ui.AtPump(ui.Pumps() + 1, [&](TForm1& f) {
        checked = true;
        EXPECT_EQ(f.VisibleScreen(), kScreenInitial);
    });
    io.Find(kUsbPath)->listed = false;
    form->btn_RefreshClick(&form->btn_Refresh);

    EXPECT_TRUE(checked);
    EXPECT_EQ(form->pnl_Descript_1.caption, "");
    EXPECT_EQ(form->pnl_Descript_5.fontStyle, 0);
    EXPECT_EQ(Exit(), kHidden);  // Enabled of the exit buttons stays as it was
}
