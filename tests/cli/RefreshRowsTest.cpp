// The rows the refresh and the version check leave for each mix of devices, and the choice the
// window made: the window's form and the program's survey, each on the same mix, give the
// same rows. Where several bridges are listed the window checks none; the program checks
// those it is asked about, into the same rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CliRig.h"
#include "cli/Survey.h"
#include "sim/ScriptedUiHost.h"
#include "support/CaseName.h"
#include "support/UiFixture.h"

namespace {

// Builds each mix of disks twice, in two separate simulated systems, and holds the window's form
// and the program's survey to one list of expected rows. The form is read straight after its
// creation, which does the refresh, so its disks and failure reasons must be in place by then. The
// survey then runs twice on its own system: first as the window would, then checking every bridge.
// Rows are compared as lines of text, which makes a mismatch readable in the test's output.
constexpr const char* kLabel = "Tolvi   R9 M.2 NVMe     ";
// Both labels keep their padding, 8 characters and then 16, so each is 24 long. The rows hold them
// unshortened; the list command is what prints them with single spaces.
constexpr const char* kOtherLabel = "Korvant USB Bridge      ";

// A row as one line: path, bus, label, listed row, ChipType and chip number, version, verdict,
// reason.
std::string Line(const DiskRow& row) {
    // Both arrays are indexed by the number of the enum value, so they must follow the order of
    // the enums and have an entry for each value.
    const char* buses[] = {"usb", "uas", "1394"};
    const char* verdicts[] = {"not-checked",   "update-required", "up-to-date",
                              "not-supported", "not-this-family", "version-unreadable",
                              "cannot-open"};
    // Empty fields keep their separators, which is why expected lines may hold double spaces or
    // end in "| ". A plain disk reads "usbstor#/dev/sg2 | usb |  | -1 | 0  | - | not-this-family |
    // ": no label, not listed, ChipType 0 with no number, no version, no reason.
    return row.path + " | " + buses[static_cast<int>(row.bus)] + " | " + row.label + " | " +
           std::to_string(row.listedRow) + " | " + std::to_string(row.chipType) + " " +
           row.chipNumber + " | " + (row.version ? FormatFirmwareVersion(*row.version) : "-") +
           " | " + verdicts[static_cast<int>(row.verdict)] + " | " + row.reason;
}

// Keeps the order of the rows, so a comparison also fails when the right rows come in the wrong
// order.
std::vector<std::string> Lines(const std::vector<DiskRow>& rows) {
    std::vector<std::string> lines;
    for (const DiskRow& row : rows) {
        lines.push_back(Line(row));
    }
    return lines;
}

using Mix = std::function<void(SimDeviceIo&, SimOpenFailureReasons&)>;

// One mix with what both sides must make of it. The attach function is called once for the window
// and once for the program, so it must build the same disks each time and keep nothing between
// calls. An empty `checked` means that checking every bridge changes no row, not that no rows are
// left.
struct MixCase {
    const char* name;
    Mix attach;
    RefreshChoice choice;
    std::vector<std::string> rows;     // as the refresh leaves them
    std::vector<std::string> checked;  // after the program's checks of every bridge, when other
    std::vector<std::string> notes = {};
};

class RefreshRows : public ::testing::TestWithParam<MixCase> {};

// The window's half comes first and the program's second, sharing only the case itself. Every
// check is an EXPECT, so a difference in the window's rows does not hide one in the program's.
TEST_P(RefreshRows, AreTheSameForTheWindowAndTheProgram) {
    const MixCase& c = GetParam();

    SimSystem window;
    SimOpenFailureReasons windowReasons;
    c.attach(window.io, windowReasons);
    // Has to be set before the form is created, or the refresh would have no reason to put in the
    // row of a refused disk.
    window.ports.openFailures = &windowReasons;
    const std::unique_ptr<TForm1> form = CreateMainForm(window.ports);
    EXPECT_EQ(Lines(form->LastRefresh().disks), c.rows);
    // The rows alone do not tell what was decided: NoDevice and CheckedOne can both leave a single
    // row with the verdict not-this-family.
    EXPECT_EQ(form->LastRefresh().choice, c.choice);
    // Only the window's notes are compared here.
    EXPECT_EQ(form->LastRefresh().notes, c.notes);
    // Each mix the window checks has one disk.
    EXPECT_EQ(form->LastRefresh().checkedDisk, c.choice == RefreshChoice::CheckedOne ? 0 : -1);

    // A new clock and new devices, so that no command the window sent can affect what the program
    // reads.
    SimClock clock;
    SimDeviceIo io(clock);
    SimDiskInterfaces disks(io);
    EmbeddedResourceStore resources = ProgramResourceStore();
    SimOpenFailureReasons reasons;
    c.attach(io, reasons);
    Survey survey(io, disks, resources, reasons);
    // Despite the plural in its name, this mode checks a version only where the window would: a
    // single bridge is checked, while several stay not-checked.
    EXPECT_EQ(Lines(survey.Run(VersionChecks::WhereAsked)), c.rows);
    // Read before the second run, so it is the choice of the run that imitates the window.
    EXPECT_EQ(survey.Choice(), c.choice);
    // The same survey is run again on the same disks; its rows must be replaced and not added to,
    // or the count would double.
    EXPECT_EQ(Lines(survey.Run(VersionChecks::EveryBridge)),
              c.checked.empty() ? c.rows : c.checked);
}

// The default version is the one that can be updated, so a case names a version only when it needs
// another.
void Enclosure(SimDeviceIo& io, const char* path, FirmwareVersion version = kVersionNeedsUpdate) {
    io.AttachBridge(path, SimBridge::Enclosure(version));
}

// Shared by the cases where the enclosure at sg2 ends up checked. The final separator is followed
// by an empty reason.
const std::string kNeedsUpdateRow = std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                                    " | 0 | 22 760 | 00.02.00.09 | update-required | ";

// The number after the label is the position among the listed bridges, or -1 for a disk that is
// not listed; it is not the index of the row. Cases that give no `checked` rows expect the second
// run to repeat the first.
INSTANTIATE_TEST_SUITE_P(
    Mixes, RefreshRows,
    ::testing::Values(
        MixCase{
            "NoDisk", [](SimDeviceIo&, SimOpenFailureReasons&) {}, RefreshChoice::NoDevice, {}, {}},
        MixCase{"OneNeedsUpdate",
                [](SimDeviceIo& io, SimOpenFailureReasons&) { Enclosure(io, kUsbPath); },
                RefreshChoice::CheckedOne,
                {kNeedsUpdateRow},
                {}},
        MixCase{"OneUpToDateOverUas",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // The same enclosure reached through a scsi# path: the bus becomes uas, and
                    // nothing else about the row depends on it.
                    Enclosure(io, kUaspPath, kVersionUpToDate);
                },
                RefreshChoice::CheckedOne,
                {std::string("scsi#/dev/sg3 | uas | ") + kLabel +
                 " | 0 | 22 760 | 58.01.00.01 | up-to-date | "},
                {}},
        MixCase{"OtherVersion",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // The last byte, 0x0A, is printed in decimal, giving 00.02.00.10.
                    Enclosure(io, kUsbPath, {0x00, 0x02, 0x00, 0x0A});
                },
                RefreshChoice::CheckedOne,
                {std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                 " | 0 | 22 760 | 00.02.00.10 | not-supported | "},
                {}},
        MixCase{"VersionUnreadable",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // Only the command that yields the version fails. The bridge is still
                    // identified, so it keeps its list position and its 22 760, and the choice is
                    // still CheckedOne.
                    io.AttachBridge(kUsbPath, SimBridge::Enclosure())
                        ->unsupported.insert(SimCommand::FlashType);
                },
                RefreshChoice::CheckedOne,
                {std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                 " | 0 | 22 760 | - | version-unreadable | "},
                {}},
        MixCase{"PlainDisk",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // Without a bridge behind the disk there is nothing to check, so the choice is
                    // NoDevice, yet the disk still gets a row.
                    io.AttachBridge(kUsbPath, SimBridge::PlainDisk());
                },
                RefreshChoice::NoDevice,
                {"usbstor#/dev/sg2 | usb |  | -1 | 0  | - | not-this-family | "},
                {}},
        MixCase{"CannotOpen",
                [](SimDeviceIo& io, SimOpenFailureReasons& reasons) {
                    Enclosure(io, kUsbPath);
                    // A disk that refuses to open cannot be asked what it is, so label and chip
                    // stay empty even though an enclosure is behind it. Only the verdict and the
                    // reason set it apart from a plain disk.
                    io.Find(kUsbPath)->refusesOpen = true;
                    reasons.reasons[kUsbPath] = "permission denied";
                },
                RefreshChoice::NoDevice,
                {"usbstor#/dev/sg2 | usb |  | -1 | 0  | - | cannot-open | permission denied"},
                {}},
        // Listed and checked as the window does, and found to be of another family.
        MixCase{"OtherFamilyAlone",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    io.AttachBridge(k1394Path, SimBridge::OtherFamily("580"));
                },
                RefreshChoice::CheckedOne,
                {std::string("sbp2#/dev/sg4 | 1394 | ") + kOtherLabel +
                 " | 0 | 31 580 | - | not-this-family | "},
                {}},
        // Found, none listed: the window checks the last disk it examined.
        MixCase{"UnidentifiedBridge",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // The label was read but no ChipType or number, hence " | -1 | 0  | ". The
                    // checked disk must still be 0, so it cannot be worked out from the listed
                    // position.
                    io.AttachBridge(kUsbPath, UnidentifiedBridge());
                },
                RefreshChoice::CheckedOne,
                {std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                 " | -1 | 0  | - | not-this-family | "},
                {}},
        MixCase{"TwoEnclosuresAndAPlainDisk",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    // The plain disk in the middle takes a row but no list position, so the
                    // positions run 0, -1, 1. The first run leaves both enclosures not-checked
                    // because nobody has chosen one; the second fills in their versions, and the
                    // plain disk's row stays as it was.
                    Enclosure(io, kUsbPath);
                    io.AttachBridge("usbstor#/dev/sg3", SimBridge::PlainDisk());
                    Enclosure(io, "usbstor#/dev/sg4", kVersionUpToDate);
                },
                RefreshChoice::SeveralDevices,
                {std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                     " | 0 | 22 760 | - | not-checked | ",
                 "usbstor#/dev/sg3 | usb |  | -1 | 0  | - | not-this-family | ",
                 std::string("usbstor#/dev/sg4 | usb | ") + kLabel +
                     " | 1 | 22 760 | - | not-checked | "},
                {kNeedsUpdateRow, "usbstor#/dev/sg3 | usb |  | -1 | 0  | - | not-this-family | ",
                 std::string("usbstor#/dev/sg4 | usb | ") + kLabel +
                     " | 1 | 22 760 | 58.01.00.01 | up-to-date | "}},
        // A family whose information block is inconsistent: the box is a note of the result.
        MixCase{"EnclosureAndAnInconsistentFamily",
                [](SimDeviceIo& io, SimOpenFailureReasons&) {
                    Enclosure(io, kUsbPath);
                    // Built as a value first, so that one byte of its information can be changed
                    // before it is attached. The bridge is still listed, at position 1 as 8 335,
                    // and counts towards SeveralDevices. Checking every bridge changes only the
                    // enclosure's row, since the other family's verdict was settled without a
                    // version.
                    SimBridge family8 = SimBridge::OtherFamily("335");
                    family8.info[11] = '3';  // the short block's digit is "1" or "2"
                    io.AttachBridge("usbstor#/dev/sg3", family8);
                },
                RefreshChoice::SeveralDevices,
                {std::string("usbstor#/dev/sg2 | usb | ") + kLabel +
                     " | 0 | 22 760 | - | not-checked | ",
                 std::string("usbstor#/dev/sg3 | usb | ") + kOtherLabel +
                     " | 1 | 8 335 | - | not-this-family | "},
                {kNeedsUpdateRow, std::string("usbstor#/dev/sg3 | usb | ") + kOtherLabel +
                                      " | 1 | 8 335 | - | not-this-family | "},
                {"Error: Get chip information fail !"}}),
    CaseName());

}  // namespace
