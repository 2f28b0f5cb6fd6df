// Every command of the bridge's command set, sent by a client through the helper's client
// port, outside an update session and inside one: the reads go through in both, the update's
// data-out commands only in its session, and what the tool never sends in neither.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FirewallRig.h"
#include "support/CaseName.h"

namespace {

using Send = std::function<int(FirewallRig&)>;

// Each case runs twice, so the two flags are separate expectations: a read has both true, a write
// of the update has only inSession, and a command refused everywhere has neither. The send
// function returns the command layer's own result, 1 for success and 0 for failure.
struct CommandCase {
    std::string name;
    Send send;
    const char* command;  // the name of its exchange at the device
    bool outsideSession;  // goes through without an update session
    bool inSession;       // goes through in the client's session of the path
};

// Scratch space shared by the data-in cases. The contents are not checked, so one case may
// overwrite what another left.
std::uint8_t reply[65536];

int ReadBuffer(FirewallRig& rig, std::uint8_t mode, std::uint8_t buffer, std::uint32_t offset,
               std::uint32_t length) {
    // The arguments run mode, buffer, offset, length: ReadBuffer(r, 1, 0, 1024, 1024) asks in mode
    // 1 for 1024 bytes at offset 1024 of buffer 0.
    return rig.ide.ReadBufferCmd(kEnclosure, mode, buffer, offset, reply, length);
}

// The NVRAM block the update sets, as the client read it before the command.
std::vector<std::uint8_t> BlockAsRead(const FirewallRig& rig) {
    // Copied straight from the simulated bridge rather than with GetNvram, which would add an
    // exchange after the test has counted them. Being a copy, it can be edited without changing
    // the bridge.
    const auto begin = rig.bridge->nvram.begin() + kUpdateNvramAddress;
    return {begin, begin + kNvramBlockSize};
}

std::vector<CommandCase> Cases() {
    return {
        {"Inquiry", [](FirewallRig& r) { return r.ide.Inquiry(kEnclosure, reply, 40); }, "INQUIRY",
         true, true},
        {"ReadBridgeInfo",
         [](FirewallRig& r) {
             std::uint32_t moved = 0;
             return r.ide.ReadBridgeInfo(kEnclosure, reply, 16, moved);
         },
         "BRIDGE_INFO", true, true},
        {"ReadBridgeInfo12",
         [](FirewallRig& r) {
             std::uint32_t moved = 0;
             // A transfer of 12 bytes in place of 16 must be recognised as the same command, so
             // both cases expect BRIDGE_INFO.
             return r.ide.ReadBridgeInfo(kEnclosure, reply, 12, moved);
         },
         "BRIDGE_INFO", true, true},
        {"ReadBridgeInfoAlt",
         [](FirewallRig& r) {
             std::uint32_t moved = 0;
             return r.ide.ReadBridgeInfoAlt(kEnclosure, reply, 16, moved);
         },
         "BRIDGE_INFO_ALT", true, true},
        {"ReadBridgeId", [](FirewallRig& r) { return r.ide.ReadBridgeId(kEnclosure, reply); },
         "BRIDGE_ID", true, true},
        {"ReadBusyStatus", [](FirewallRig& r) { return r.ide.ReadBusyStatus(kEnclosure, reply); },
         "BUSY_STATUS", true, true},
        {"WaitReady", [](FirewallRig& r) { return r.ide.WaitReady(kEnclosure); }, "BUSY_STATUS",
         true, true},
        {"ReadFlashId", [](FirewallRig& r) { return r.ide.ReadFlashId(kEnclosure, reply); },
         "FLASH_ID", true, true},
        {"ReadFlashType", [](FirewallRig& r) { return r.ide.ReadFlashType(kEnclosure, reply); },
         "FLASH_TYPE", true, true},
        {"ReadChipName", [](FirewallRig& r) { return r.ide.ReadChipName(kEnclosure, reply, 40); },
         "CHIP_NAME", true, true},
        {"GetNvram", [](FirewallRig& r) { return r.ide.GetNvram(kEnclosure, 0x11000, reply, 512); },
         "GET_NVRAM", true, true},
        {"ReadXdata", [](FirewallRig& r) { return r.ide.CheckXdataRevision(kEnclosure); },
         "READ_XDATA", true, true},
        {"VendorB5Read",
         [](FirewallRig& r) { return r.ide.VendorB5Read(kEnclosure, 0x64, 0x01, reply, 512); },
         "VENDOR_B5", true, true},
        {"ReadBufferDescriptor", [](FirewallRig& r) { return ReadBuffer(r, 3, 0, 0, 4); },
         "READ_BUFFER", true, true},
        {"ReadBufferPiece", [](FirewallRig& r) { return ReadBuffer(r, 1, 0, 1024, 1024); },
         "READ_BUFFER", true, true},
        {"ReadIdentificationDescriptor", [](FirewallRig& r) { return ReadBuffer(r, 3, 1, 0, 4); },
         "READ_BUFFER", true, true},
        {"ReadIdentificationData", [](FirewallRig& r) { return ReadBuffer(r, 1, 1, 0, 64); },
         "READ_BUFFER", true, true},
        {"WriteBufferPieceOfTheImage",
         [](FirewallRig& r) {
             // The data pointer and the offset argument both name byte 1024 of the image, since
             // the firewall compares a piece with its own image at the offset of the request. Mode
             // 0x0E comes after the buffer number here, while ReadBufferCmd takes the mode first.
             return r.ide.WriteBufferCmd(kEnclosure, 0, 0x0E, r.images.firmware.data() + 1024, 1024,
                                         1024);
         },
         "WRITE_BUFFER", false, true},
        {"SetNvramFlag",
         [](FirewallRig& r) {
             std::vector<std::uint8_t> block = BlockAsRead(r);
             // Only byte 243 is set apart from the block as read, since the firewall refuses
             // changes elsewhere in it. This case writes 0x40 and the next 0x41.
             block[243] = 0x40;
             return r.ide.SetNvram(kEnclosure, 0x11000, block.data(), 512, 1);
         },
         "SET_NVRAM", false, true},
        {"SetNvramFlagSet",
         [](FirewallRig& r) {
             std::vector<std::uint8_t> block = BlockAsRead(r);
             block[243] = 0x41;
             return r.ide.SetNvram(kEnclosure, 0x11000, block.data(), 512, 1);
         },
         "SET_NVRAM", false, true},
        // Only in a ROM-mode update, and with the loader the helper carries.
        {"SetNvramStartLoaderInNormalMode",
         [](FirewallRig& r) { return r.ide.SetNvram(kEnclosure, 0, nullptr, 0, 3); }, "SET_NVRAM",
         false, false},
        {"WriteBufferLoaderInNormalMode",
         [](FirewallRig& r) {
             // The test builds its rig with no loader size, so the helper's resource table has no
             // loader entry to match these 65536 bytes.
             const std::vector<std::uint8_t> loader(65536, 0x4C);
             return r.ide.WriteBufferCmd(kEnclosure, 0, 0x06, loader.data(), 0, 65536);
         },
         "WRITE_BUFFER", false, false},
        // A REQUEST SENSE of its own, not after a failed buffer command.
        {"RequestSense", [](FirewallRig& r) { return r.ide.RequestSense(kEnclosure); },
         "REQUEST_SENSE", false, false},
        {"VendorB5ReadOtherParameters",
         [](FirewallRig& r) { return r.ide.VendorB5Read(kEnclosure, 0x65, 0x01, reply, 512); },
         "VENDOR_B5", false, false},
        {"ReadBufferOtherBuffer", [](FirewallRig& r) { return ReadBuffer(r, 1, 2, 0, 1024); },
         "READ_BUFFER", false, false},
        {"ReadBufferOtherMode", [](FirewallRig& r) { return ReadBuffer(r, 2, 0, 0, 1024); },
         "READ_BUFFER", false, false},
    };
}

struct SessionCase {
    CommandCase command;
    bool inSession;
    std::string name;
};

std::vector<SessionCase> SessionCases() {
    std::vector<SessionCase> cases;
    for (const CommandCase& command : Cases()) {
        // The suffixes keep the two runs of a command apart, as GoogleTest needs unique names:
        // Inquiry becomes Inquiry_OutsideASession and Inquiry_InTheUpdateSession.
        cases.push_back({command, false, command.name + "_OutsideASession"});
        cases.push_back({command, true, command.name + "_InTheUpdateSession"});
    }
    return cases;
}

class CommandSetTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(CommandSetTest, GoesThroughOnlyWhereTheToolSendsIt) {
    const SessionCase& c = GetParam();
    FirewallRig rig;
    if (c.inSession) {
        // The hold starts the update session for this client. It is the one difference in set-up
        // between the two runs of a command.
        ASSERT_TRUE(rig.clientIo.Hold(kEnclosure).held);
    }
    // Done in both runs, because SetNvram is judged against the block the client has read, and
    // before the count, so that these exchanges are not taken for the tested command's.
    rig.ReadWhatTheUpdateReads();
    const std::size_t before = rig.io.Exchanges().size();
    rig.reports.clear();

    const int result = c.command.send(rig);

    const bool allowed = c.inSession ? c.command.inSession : c.command.outsideSession;
    const std::vector<std::string> names = rig.io.CommandNames();
    // This relies on CommandNames having one entry per exchange, in order: with 2 exchanges before
    // and 3 names now, only the third is kept.
    const std::vector<std::string> sent(names.begin() + static_cast<std::ptrdiff_t>(before),
                                        names.end());
    if (allowed) {
        EXPECT_EQ(result, 1);
        ASSERT_FALSE(sent.empty());
        // Only the last name is compared, so a call may send something else first.
        EXPECT_EQ(sent.back(), c.command.command);
        // The streamed front() is evaluated only when the check fails, which is when the list has
        // an element.
        EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
    } else {
        EXPECT_EQ(result, 0);
        // Not even the REQUEST SENSE that follows a failed buffer command: it followed none.
        EXPECT_TRUE(sent.empty()) << sent.front();
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_NE(rig.reports.front().find("refused a request to usbstor#/dev/sg2"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandSetTest, ::testing::ValuesIn(SessionCases()), CaseName{});

}  // namespace
