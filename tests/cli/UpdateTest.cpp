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
    // The refusal is the outcome of the run, said on standard output as well; not for one that
    // ends before the disks are looked at.
    bool outcome = true;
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
    if (c.outcome) {
        // One line on standard output, and the same on standard error.
        const std::string& out = rig.console.out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_NE(rig.console.err.find(out), std::string::npos) << rig.console.err;
    } else {
        EXPECT_EQ(rig.console.out, "");
    }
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
                    "Nothing to do: usbstor#/dev/sg2 (<<USB>> Tolvi R9 M.2 NVMe) already runs "
                    "58.01.00.01."},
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
                        r.console.terminal = true;
                        r.console.input = {"n"};
                    },
                    {"update"},
                    ExitCode::Failure,
                    "Cancelled; nothing was written."},
        // A plain "y" on standard input answers nothing: the question is the terminal's.
        RefusalCase{"NoTerminalButYesOnStandardInput",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.console.input = {"y"};
                    },
                    {"update"},
                    ExitCode::Usage,
                    "there is no terminal to ask on"},
        RefusalCase{"PromptEndOfInput",
                    [](CliRig& r) {
                        r.Enclosure();
                        r.console.terminal = true;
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
                    "4242).\nOnly one may run at a time.",
                    false}),
    CaseName());

TEST(Update, NoImageInThisBuildIsSaidBeforeAnythingIsWritten) {
    CliRig rig;
    rig.Enclosure();
    EmbeddedResourceStore empty{std::span<const EmbeddedResource>{}};
    rig.resources = &empty;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.Writes(), 0);
    EXPECT_EQ(rig.console.out, "Nothing was written: cannot update: no image in this build.\n");
    EXPECT_EQ(rig.console.err, rig.console.out);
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
    EXPECT_EQ(rig.console.out,
              "Updated: the firmware was written and verified, and the NVRAM flag set.\n");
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
    const std::string outcome =
        "Nothing was written: the update of usbstor#/dev/sg2 (<<USB>> Tolvi R9 M.2 NVMe) is not "
        "allowed: the authentication was dismissed.\n";
    EXPECT_EQ(rig.console.out, outcome);
    EXPECT_NE(rig.console.err.find(outcome), std::string::npos) << rig.console.err;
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

// The question and what it is about go to the terminal, whatever the streams are; until the
// answer nothing is written to them or to the enclosure.
TEST(Update, ConfirmedOnTheTerminal) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    rig.console.terminal = true;
    rig.console.input = {"Yes"};
    std::string streamsAtTheQuestion = "unasked";
    int writesAtTheQuestion = -1;
    rig.console.onReadLine = [&] {
        streamsAtTheQuestion = rig.console.both;
        writesAtTheQuestion = rig.Writes();
    };
    EXPECT_EQ(rig.Run({"update"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_EQ(rig.console.terminalShown,
              "About to write the firmware image this program carries (67072 bytes, version "
              "58.01.00.01) to the bridge of\n"
              "  usbstor#/dev/sg2 (<<USB>> Tolvi R9 M.2 NVMe)\n"
              "which runs 00.02.00.09. Do not unplug the enclosure while it is written.\n"
              "Update this enclosure? [y/N] ");
    EXPECT_EQ(streamsAtTheQuestion, "");
    EXPECT_EQ(writesAtTheQuestion, 0);
    EXPECT_EQ(rig.console.err.find("Update this enclosure?"), std::string::npos);
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
}

// Standard output and error each end with the outcome and its reason: `2>/dev/null` and
// `>/dev/null` both leave it. One file for both gets it once.
struct OutcomeCase {
    const char* name;
    bool refuses;     // the bridge refuses piece 13 of both attempts
    bool sameStream;  // standard output and error are one file
    const char* outcome;
    ExitCode code;
};

class UpdateOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(UpdateOutcome, IsOnEachStream) {
    const OutcomeCase& c = GetParam();
    CliRig rig;
    rig.Enclosure();
    if (c.refuses) {
        rig.Disk().faults.push_back({SimCommand::WriteBuffer, 13});
        rig.Disk().faults.push_back({SimCommand::WriteBuffer, 26});
    }
    rig.console.sameStream = c.sameStream;
    EXPECT_EQ(rig.Run({"update", "-y"}), Code(c.code));
    const std::string line = std::string(c.outcome) + "\n";
    const auto count = [&](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos;
             at += line.size()) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count(rig.console.err), 1u) << rig.console.err;
    EXPECT_EQ(rig.console.out, c.sameStream ? "" : line);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpdateOutcome,
    ::testing::Values(
        OutcomeCase{"Updated", false, false,
                    "Updated: the firmware was written and verified, and the NVRAM flag set.",
                    ExitCode::Success},
        OutcomeCase{"UpdatedIntoOneFile", false, true,
                    "Updated: the firmware was written and verified, and the NVRAM flag set.",
                    ExitCode::Success},
        OutcomeCase{"Failed", true, false, "The update failed: write refused at piece 13.",
                    ExitCode::Failure},
        OutcomeCase{"FailedIntoOneFile", true, true,
                    "The update failed: write refused at piece 13.", ExitCode::Failure}),
    CaseName());

TEST(Update, ADeviceChangedDuringTheQuestionIsNotWritten) {
    CliRig rig;
    rig.Enclosure();
    rig.console.terminal = true;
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
    rig.console.terminal = true;
    rig.console.input = {"n"};
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    EXPECT_EQ(rig.console.terminalsOpened, 0);
    EXPECT_EQ(rig.console.terminalShown, "");
}

TEST(UpdateProgressOutput, PlainLinesWithoutATerminal) {
    CliRig rig;
    rig.Enclosure();
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    const std::string& out = rig.console.err;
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
              "Updated: the firmware was written and verified, and the NVRAM flag set.\n"
              "Power the enclosure off and on (unplug it and plug it back in) to start the new "
              "firmware.\n");
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(UpdateProgressOutput, ASecondAttemptIsSaid) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    rig.Disk().faults.push_back({SimCommand::WriteBuffer, 13});  // refused once only
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_NE(rig.console.err.find("Writing 65 pieces of firmware\n"
                                   "The first attempt failed (write refused at piece 13); trying "
                                   "once more.\n"
                                   "Second attempt: writing 65 pieces of firmware\n"
                                   "  17 of 65 pieces written\n"),
              std::string::npos)
        << rig.console.err;
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
}

TEST(UpdateProgressOutput, ABarOnATerminal) {
    CliRig rig;
    rig.Enclosure();
    rig.console.errorTerminal = true;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    const std::string& out = rig.console.err;
    EXPECT_NE(out.find("\r[------------------------------] 0%  writing piece 2 of 65"),
              std::string::npos);
    EXPECT_NE(out.find("\r[###############---------------] 50%  verifying piece 2 of 65"),
              std::string::npos);
    EXPECT_NE(out.find("\r[#############################-] 99%  setting the NVRAM flag"),
              std::string::npos);
    EXPECT_NE(out.find("\r[##############################] 100%  NVRAM flag set"),
              std::string::npos);
    EXPECT_EQ(out.find("pieces written\n"), std::string::npos);
    // The bar's line (blanks over the longer line before it) ends before the outcome.
    EXPECT_NE(out.find("flag set       \nUpdated: the firmware was written"), std::string::npos)
        << out;
}

}  // namespace
