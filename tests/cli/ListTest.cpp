// The list command: what each kind of disk is listed as, the exit code that says whether an
// enclosure is there, the text table and the JSON document.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CliRig.h"
#include "support/CaseName.h"

namespace {

// Runs the list command through the command-line program over simulated disks, and checks its exit
// code and what it prints. Each parameterized case gets a fresh rig, attaches its disks, and then
// compares the status keys cut out of the JSON with those it expects. The later tests compare a
// whole output instead, character for character, so a changed column width, key order or message
// shows there. Disks and their failures have to be arranged before Run, which does the looking and
// the printing in one call.
struct ListCase {
    const char* name;
    std::function<void(CliRig&)> setUp;
    ExitCode code;
    std::vector<const char*> statuses;  // the status key of each disk, in list order
};

class ListStatus : public ::testing::TestWithParam<ListCase> {};

// The JSON is searched as text, not parsed, so this test depends on the exact spacing after the
// key; the layout itself is pinned by JsonDocument below. EXPECT_EQ on the exit code does not stop
// the test, so a wrong code still shows the statuses found.
TEST_P(ListStatus, ListsEachDiskLookedAt) {
    CliRig rig;
    GetParam().setUp(rig);
    EXPECT_EQ(rig.Run({"list", "--json"}), Code(GetParam().code)) << rig.console.err;
    std::vector<std::string> statuses;
    // The text searched for includes the closing quote of the key, so "statusText" is not matched.
    // The search resumes from the value just read, and an output with no disks leaves the vector
    // empty.
    for (std::size_t at = 0;
         (at = rig.console.out.find("\"status\": \"", at)) != std::string::npos;) {
        // The text searched for is 11 characters long, so this lands on the first character of the
        // value: for "status": "up-to-date" the substring then runs from u to the next quote.
        at += 11;
        statuses.push_back(rig.console.out.substr(at, rig.console.out.find('"', at) - at));
    }
    // The expected keys are turned into strings first, since comparing const char* would compare
    // addresses and not text.
    EXPECT_EQ(statuses,
              std::vector<std::string>(GetParam().statuses.begin(), GetParam().statuses.end()));
    // Listing must not send a firmware write to any disk, whatever its status.
    EXPECT_EQ(rig.Writes(), 0);
}

// Success means that an enclosure was recognised, not that it needs an update: up-to-date and
// not-supported give it too. Plain disks and other families are listed but still end in
// NoEnclosure.
INSTANTIATE_TEST_SUITE_P(
    Disks, ListStatus,
    ::testing::Values(
        ListCase{"None", [](CliRig&) {}, ExitCode::NoEnclosure, {}},
        ListCase{"NeedsUpdate",
                 [](CliRig& r) { r.Enclosure(); },
                 ExitCode::Success,
                 {"update-required"}},
        ListCase{"UpToDate",
                 [](CliRig& r) { r.Enclosure(kEnclosurePath, kVersionUpToDate); },
                 ExitCode::Success,
                 {"up-to-date"}},
        ListCase{"OtherVersion",
                 [](CliRig& r) {
                     r.Enclosure(kEnclosurePath, {0x00, 0x02, 0x00, 0x0A});
                 },
                 ExitCode::Success,
                 {"not-supported"}},
        ListCase{"PlainDisk",
                 [](CliRig& r) { r.io.AttachBridge(kEnclosurePath, SimBridge::PlainDisk()); },
                 ExitCode::NoEnclosure,
                 {"not-this-family"}},
        ListCase{
            "OtherFamily",
            [](CliRig& r) { r.io.AttachBridge(kEnclosurePath, SimBridge::OtherFamily("580")); },
            ExitCode::NoEnclosure,
            {"not-this-family"}},
        ListCase{"CannotOpen",
                 [](CliRig& r) {
                     // The disk has to be attached before its refusal can be set. With no other
                     // disk present, the refusal decides the exit code; beside a readable
                     // enclosure, as in TextTable, the code is Success.
                     r.Enclosure();
                     r.Disk().refusesOpen = true;
                 },
                 ExitCode::CannotOpen,
                 {"cannot-open"}},
        ListCase{"InternalDiskNotLookedAt",
                 [](CliRig& r) { r.io.AttachBridge("nvme#/dev/nvme0n1", SimBridge::Enclosure()); },
                 ExitCode::NoEnclosure,
                 {}},
        ListCase{"TwoEnclosuresAndADisk",
                 [](CliRig& r) {
                     // The second enclosure is at sg3 but is attached after sg4, and its status is
                     // expected last: the list keeps the order of attachment and does not sort by
                     // path.
                     r.Enclosure();
                     r.io.AttachBridge("usbstor#/dev/sg4", SimBridge::PlainDisk());
                     r.Enclosure(kSecondPath, kVersionUpToDate);
                 },
                 ExitCode::Success,
                 {"update-required", "not-this-family", "up-to-date"}}),
    CaseName());

// One readable enclosure, one plain disk and one refused disk, so that each column has both a
// filled cell and a dash. The columns are as wide as their widest cell plus two spaces: the 16
// characters of a path make the first one 18.
TEST(ListOutput, TextTable) {
    CliRig rig;
    rig.Enclosure();
    rig.io.AttachBridge(kSecondPath, SimBridge::PlainDisk());
    rig.io.AttachBridge("usbstor#/dev/sg5", SimBridge::Enclosure());
    rig.Disk("usbstor#/dev/sg5").refusesOpen = true;
    // The refusal and its reason are set separately, both by path; the table appends the reason to
    // the status after a colon.
    rig.openFailures.reasons["usbstor#/dev/sg5"] = "permission denied";

    EXPECT_EQ(rig.Run({"list"}), Code(ExitCode::Success));
    EXPECT_EQ(
        rig.console.out,
        "PATH              DEVICE                     BRIDGE             VERSION      STATUS\n"
        "usbstor#/dev/sg2  <<USB>> Tolvi R9 M.2 NVMe  ChipType 22 (760)  00.02.00.09  "
        "update required (installs 58.01.00.01)\n"
        "usbstor#/dev/sg3  -                          -                  -            "
        "not a bridge of this family\n"
        "usbstor#/dev/sg5  -                          -                  -            "
        "cannot be opened: permission denied\n");
    // A disk that cannot be opened is reported in its row alone, with nothing on standard error.
    EXPECT_EQ(rig.console.err, "");
}

TEST(ListOutput, JsonDocument) {
    CliRig rig;
    rig.Enclosure();
    rig.io.AttachBridge(kSecondPath, SimBridge::PlainDisk());
    rig.io.AttachBridge("usbstor#/dev/sg5", SimBridge::Enclosure());
    rig.Disk("usbstor#/dev/sg5").refusesOpen = true;
    rig.openFailures.reasons["usbstor#/dev/sg5"] = "permission \"denied\"\n";

    EXPECT_EQ(rig.Run({"list", "--json"}), Code(ExitCode::Success));
    // Paths, labels and reasons come from devices and the platform: quotes, backslashes and
    // control characters are escaped.
    EXPECT_EQ(rig.console.out, R"({
  "schemaVersion": 1,
  "program": "korvant-fwupdate-cli",
  "version": "1.0.0",
  "disks": [
    {"path": "usbstor#/dev/sg2", "bus": "usb", "label": "Tolvi R9 M.2 NVMe", "chipType": 22, "chipNumber": "760", "firmwareVersion": "00.02.00.09", "updateVersion": "58.01.00.01", "status": "update-required", "statusText": "update required", "reason": null},
    {"path": "usbstor#/dev/sg3", "bus": "usb", "label": null, "chipType": null, "chipNumber": null, "firmwareVersion": null, "updateVersion": null, "status": "not-this-family", "statusText": "not a bridge of this family", "reason": null},
    {"path": "usbstor#/dev/sg5", "bus": "usb", "label": null, "chipType": null, "chipNumber": null, "firmwareVersion": null, "updateVersion": null, "status": "cannot-open", "statusText": "cannot be opened", "reason": "permission \"denied\"\u000a"}
  ],
  "notes": []
}
)");
    EXPECT_EQ(rig.console.err, "");
}

// With no disk at all, the message replaces the table, header included, and goes to standard
// output like the table would.
TEST(ListOutput, NoDiskSaysSo) {
    CliRig rig;
    EXPECT_EQ(rig.Run({"list"}), Code(ExitCode::NoEnclosure));
    EXPECT_EQ(rig.console.out, "No compatible USB device were found.\n");
}

}  // namespace
