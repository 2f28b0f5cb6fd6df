// The update command: which enclosure it updates and when it refuses (writing nothing), the
// confirmation, the progress output, and the outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CliRig.h"
#include "resources/EmbeddedResources.h"
#include "support/CaseName.h"

namespace {

struct RefusalCase {
    const char* name;
    std::function<void(CliRig&)> setUp;
    std::vector<std::string_view> arguments;
    ExitCode code;
    const char* says;  // part of what the program says, on either stream
};

class UpdateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UpdateRefusal, WritesNothing) {
    const RefusalCase& c = GetParam();
    CliRig rig;
    c.setUp(rig);
    EXPECT_EQ(rig.Run(c.arguments), Code(c.code));
    EXPECT_EQ(rig.Writes(), 0);
    EXPECT_EQ(rig.signals.holds, 0);
    const std::string said = rig.console.out + rig.console.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

void TwoEnclosures(CliRig& rig) {
    rig.Enclosure();
    rig.Enclosure(kSecondPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusal,
    ::testing::Values(
        RefusalCase{"NoEnclosure",
                    [](CliRig&) {},
                    {"update", "--yes"},
                    ExitCode::NoEnclosure,
                    "no enclosure found"},
        RefusalCase{"OnlyAPlainDisk",
                    [](CliRig& r) { r.io.AttachBridge(kEnclosurePath, SimBridge::PlainDisk()); },
                    {"update", "--yes"},
                    ExitCode::NoEnclosure,
                    "no enclosure found"},
        RefusalCase{"CannotOpen",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.Disk().refusesOpen = true;
                        r.openFailures.reasons[kEnclosurePath] = "permission denied";
                    },
                    {"update", "--yes"},
                    ExitCode::CannotOpen,
                    "cannot open usbstor#/dev/sg2: permission denied"},
        RefusalCase{"SeveralNoneNamed",
                    TwoEnclosures,
                    {"update", "--yes"},
                    ExitCode::SeveralEnclosures,
                    "several bridges are attached"},
        RefusalCase{"EnclosureAndOtherFamily",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.io.AttachBridge(kSecondPath, SimBridge::OtherFamily("580"));
                    },
                    {"update", "--yes"},
                    ExitCode::SeveralEnclosures,
                    "several bridges are attached"},
        RefusalCase{"NamedNotAttached",
                    TwoEnclosures,
                    {"update", "--yes", "--device", "usbstor#/dev/sg9"},
                    ExitCode::NoEnclosure,
                    "no enclosure at usbstor#/dev/sg9"},
        RefusalCase{"NamedPlainDisk",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.io.AttachBridge(kSecondPath, SimBridge::PlainDisk());
                    },
                    {"update", "--yes", "--device", kSecondPath},
                    ExitCode::NotSupported,
                    "is not a KVB760"},
        RefusalCase{
            "NamedOtherFamily",
            [](CliRig& r) { r.io.AttachBridge(kEnclosurePath, SimBridge::OtherFamily("580")); },
            {"update", "--yes", "--device", kEnclosurePath},
            ExitCode::NotSupported,
            "is not a KVB760"},
        RefusalCase{"UpToDate",
                    [](CliRig& r) { r.Enclosure(kEnclosurePath, kVersionUpToDate); },
                    {"update", "--yes"},
                    ExitCode::Success,
                    "already runs 58.01.00.01; nothing to do"},
        RefusalCase{"OtherVersion",
                    [](CliRig& r) {
                        r.Enclosure(kEnclosurePath, {0x00, 0x02, 0x00, 0x0A});
                    },
                    {"update", "--yes"},
                    ExitCode::NotSupported,
                    "runs firmware 00.02.00.10, which this program does not update"},
        RefusalCase{"VersionUnreadable",
                    [](CliRig& r) { r.Enclosure()->unsupported.insert(SimCommand::FlashType); },
                    {"update", "--yes"},
                    ExitCode::Failure,
                    "could not be read"},
        RefusalCase{"NoTerminalNoYes",
                    [](CliRig& r) { r.Enclosure(); },
                    {"update"},
                    ExitCode::Usage,
                    "give --yes"},
        RefusalCase{"PromptDeclined",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.console.inputTerminal = true;
                        r.console.input = {"n"};
                    },
                    {"update"},
                    ExitCode::Failure,
                    "Cancelled; nothing was written."},
        RefusalCase{"PromptEndOfInput",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.console.inputTerminal = true;
                    },
                    {"update"},
                    ExitCode::Failure,
                    "Cancelled; nothing was written."},
        RefusalCase{"OtherInstance",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.machine.lockHolder = "korvant-fwupdate (process 4242)";
                    },
                    {"update", "--yes"},
                    ExitCode::OtherInstance,
                    "Another firmware update tool is running: korvant-fwupdate (process "
                    "4242).\nOnly one may run at a time."}),
    CaseName());

TEST(Update, NoImageInThisBuildIsSaidBeforeAnythingIsWritten) {
    CliRig rig;
    rig.Enclosure();
    EmbeddedResourceStore empty{std::span<const EmbeddedResource>{}};
    rig.resources = &empty;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.Writes(), 0);
    EXPECT_EQ(rig.console.err,
              "korvant-fwupdate-cli: cannot update: no image in this build; nothing was written\n");
}

TEST(List, ABuildWithoutAnImageSaysSo) {
    CliRig rig;
    rig.Enclosure();
    EmbeddedResourceStore empty{std::span<const EmbeddedResource>{}};
    rig.resources = &empty;
    EXPECT_EQ(rig.Run({"list"}), Code(ExitCode::Success));
    EXPECT_NE(rig.console.err.find("This build carries no firmware image"), std::string::npos);
}

TEST(Update, OtherInstanceSendsNothingAtAll) {
    CliRig rig;
    rig.Enclosure();
    rig.machine.lockHolder = "korvant-fwupdate";
    EXPECT_EQ(rig.Run({"list"}), Code(ExitCode::OtherInstance));
    EXPECT_TRUE(rig.io.Exchanges().empty());
}

TEST(Update, AMachineWithoutTheLockStaysUsableAndSaysSo) {
    CliRig rig;
    rig.Enclosure();
    rig.machine.lockUnavailable = true;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    EXPECT_NE(rig.console.err.find("the one-instance lock cannot be set up"), std::string::npos);
}

TEST(Update, TheOnlyEnclosureIsUpdated) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
    EXPECT_EQ(bridge->NvramFlag(), 0x40);
    EXPECT_EQ(rig.console.err, "");
    EXPECT_EQ(rig.signals.holds, 1);
    EXPECT_FALSE(rig.signals.holding);
}

TEST(Update, TheEnclosureIsHeldFromTheUpdatesFirstCommandToItsLast) {
    CliRig rig;
    rig.Enclosure();
    ASSERT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success)) << rig.console.err;
    ASSERT_EQ(rig.holder.events.size(), 2u);
    const SimDeviceHolder::Event& held = rig.holder.events[0];
    const SimDeviceHolder::Event& released = rig.holder.events[1];
    EXPECT_EQ(held, (SimDeviceHolder::Event{kEnclosurePath, true, held.exchanges}));
    EXPECT_EQ(released, (SimDeviceHolder::Event{kEnclosurePath, false, held.exchanges + 139}));
    const std::vector<std::string> lines = rig.io.ExchangeLines();
    ASSERT_LT(held.exchanges, lines.size());
    EXPECT_TRUE(lines[held.exchanges].starts_with("BRIDGE_INFO"));
    EXPECT_EQ(released.exchanges, lines.size());
}

TEST(Update, AnUpdateTheHolderDoesNotAllowWritesNothing) {
    CliRig rig;
    rig.Enclosure();
    rig.holder.refusal = "the authentication was dismissed";
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::CannotOpen));
    EXPECT_EQ(rig.Writes(kEnclosurePath), 0);
    EXPECT_EQ(rig.console.err,
              "korvant-fwupdate-cli: the update of usbstor#/dev/sg2 (<<USB>> Tolvi   R9 M.2 NVMe) "
              "is not allowed: the authentication was dismissed; nothing was written\n");
}

TEST(Update, OnlyTheNamedOneOfSeveralIsWritten) {
    CliRig rig;
    rig.Enclosure();
    const auto second = rig.Enclosure(kSecondPath);
    // The device node alone names it too, and case does not matter.
    EXPECT_EQ(rig.Run({"update", "--yes", "--device", "/DEV/SG3"}), Code(ExitCode::Success))
        << rig.console.err;
    EXPECT_TRUE(second->HoldsImage(EmbeddedTestImage()));
    EXPECT_EQ(rig.Writes(kEnclosurePath), 0);
    EXPECT_GT(rig.Writes(kSecondPath), 0);
}

TEST(Update, OnlyTheNamedBridgeIsAskedItsVersion) {
    CliRig rig;
    rig.Enclosure();
    rig.Enclosure(kSecondPath);
    // Refused as the window refuses: no bridge is asked its version.
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::SeveralEnclosures));
    EXPECT_EQ(rig.Count("FLASH_TYPE"), 0);
    rig.io.ClearExchanges();
    EXPECT_EQ(rig.Run({"update", "--yes", "--device", kSecondPath}), Code(ExitCode::Success));
    EXPECT_EQ(rig.Count("FLASH_TYPE", kEnclosurePath), 0);
    EXPECT_EQ(rig.Count("FLASH_TYPE", kSecondPath), 1);
}

TEST(Update, ConfirmedOnATerminal) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    rig.console.inputTerminal = true;
    rig.console.input = {"Yes"};
    EXPECT_EQ(rig.Run({"update"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_NE(rig.console.out.find("About to write the firmware image this program carries "
                                   "(67072 bytes, version 58.01.00.01) to the bridge of\n"
                                   "  usbstor#/dev/sg2 (<<USB>> Tolvi   R9 M.2 NVMe)\n"
                                   "which runs 00.02.00.09."),
              std::string::npos)
        << rig.console.out;
    EXPECT_NE(rig.console.out.find("Update this enclosure? [y/N] "), std::string::npos);
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
}

TEST(Update, ADeviceChangedDuringTheQuestionIsNotWritten) {
    CliRig rig;
    rig.Enclosure();
    rig.console.inputTerminal = true;
    rig.console.input = {"y"};
    // While the question is open the enclosure is unplugged and a plain disk takes its node.
    rig.signals.onHold = [] { FAIL() << "the update started"; };
    const std::size_t surveyExchanges = [&] {
        CliRig other;
        other.Enclosure();
        other.Run({"list"});
        return other.io.Exchanges().size();
    }();
    rig.hooked.AtRequest(static_cast<int>(surveyExchanges) + 1, [&] {
        rig.Disk().present = false;
        rig.io.AttachBridge(kEnclosurePath, SimBridge::PlainDisk());
    });
    EXPECT_EQ(rig.Run({"update"}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.Writes(), 0);
    EXPECT_NE(rig.console.err.find("the devices changed while the question was open"),
              std::string::npos)
        << rig.console.err;
}

TEST(Update, YesAsksNothing) {
    CliRig rig;
    rig.Enclosure();
    rig.console.inputTerminal = true;
    rig.console.input = {"n"};
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    EXPECT_EQ(rig.console.linesRead, 0);
}

TEST(UpdateProgressOutput, PlainLinesWithoutATerminal) {
    CliRig rig;
    rig.Enclosure();
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    const std::string& out = rig.console.out;
    const std::size_t from = out.find("Writing");
    ASSERT_NE(from, std::string::npos) << out;
    EXPECT_EQ(out.substr(from),
              "Writing 65 pieces of firmware\n"
              "  17 of 65 pieces written\n"
              "  33 of 65 pieces written\n"
              "  49 of 65 pieces written\n"
              "  65 of 65 pieces written\n"
              "Reading back 65 pieces to verify them\n"
              "  17 of 65 pieces verified\n"
              "  33 of 65 pieces verified\n"
              "  49 of 65 pieces verified\n"
              "  65 of 65 pieces verified\n"
              "Setting the NVRAM flag\n"
              "The firmware was written and verified, and the NVRAM flag set.\n"
              "Power the enclosure off and on (unplug it and plug it back in) to start the new "
              "firmware.\n");
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(UpdateProgressOutput, ASecondAttemptIsSaid) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    rig.Disk().faults.push_back({SimCommand::WriteBuffer, 13});  // refused once only
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_NE(rig.console.out.find("Writing 65 pieces of firmware\n"
                                   "Second attempt: writing 65 pieces of firmware\n"
                                   "  17 of 65 pieces written\n"),
              std::string::npos)
        << rig.console.out;
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
}

TEST(UpdateProgressOutput, ABarOnATerminal) {
    CliRig rig;
    rig.Enclosure();
    rig.console.outputTerminal = true;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    const std::string& out = rig.console.out;
    EXPECT_NE(out.find("\r[------------------------------] 0%  writing piece 2 of 65"),
              std::string::npos);
    EXPECT_NE(out.find("\r[##############----------------] 49%  verifying piece 2 of 65"),
              std::string::npos);
    EXPECT_NE(out.find("\r[##############################] 100%  setting the NVRAM flag"),
              std::string::npos);
    EXPECT_EQ(out.find("pieces written\n"), std::string::npos);
    // The bar's line ends before the outcome.
    EXPECT_NE(out.find("flag\nThe firmware was written"), std::string::npos) << out;
}

}  // namespace
