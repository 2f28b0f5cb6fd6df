// Updates through the helper's firewall: the whole update goes through and makes the exchanges
// a direct update makes; its session holds the device and is the only way to write; what the
// firewall learns from the bridge (the mode, the NVRAM block) comes from the session's own
// reads; another client's session keeps a client out of that device alone; a client that goes
// away ends its session.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FirewallRig.h"
#include "device/ChipIdentification.h"
#include "device/CommandCdbs.h"
#include "sim/NullUiHost.h"
#include "support/CaseName.h"
#include "update/BridgeUpdate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using R = FirewallRefusal;

// The CDB builders return fixed-size arrays of differing lengths, while the rig's Raw() calls here
// take a byte vector. The copy keeps the array's full length, so the firewall sees the CDB exactly
// as built.
template <std::size_t N>
Bytes Of(const std::array<std::uint8_t, N>& cdb) {
    return {cdb.begin(), cdb.end()};
}

// Runs an action at the Nth message pump.
class PumpAction : public NullUiHost {
public:
    // The action runs synchronously, inside the update's own call to ProcessMessages(), so
    // whatever it does has happened before the update takes its next step.
    PumpAction(int pump, std::function<void()> action) : pump_(pump), action_(std::move(action)) {}
    void ProcessMessages() override {
        // The count goes up before the comparison, so pumps are numbered from 1, and the equality
        // makes the action run once only: with 10 it runs in the tenth call and not in the
        // eleventh.
        if (++pumps_ == pump_) {
            action_();
        }
    }

private:
    int pump_;
    std::function<void()> action_;
    int pumps_ = 0;
};

// Keeps one path's exchanges in the order they were made, so recordings of two separate simulators
// can be compared line by line whatever else either of them carried.
std::vector<std::string> LinesOf(const SimDeviceIo& io, const std::string& path) {
    std::vector<std::string> lines;
    for (const ExchangeRecord& exchange : io.Exchanges()) {
        if (exchange.path == path) {
            lines.push_back(exchange.Text());
        }
    }
    return lines;
}

// Passing the client's device access as the last argument is what makes the update open a session.
// Tests that call UpdateBridge() without it either hold the device themselves or expect the writes
// to be refused.
int Update(FirewallRig& rig, const ResourceStore& images, UiHost& ui, UpdateFailure& failure) {
    return UpdateBridge(rig.ide, images, ui, kEnclosure, kChipTypeTarget, failure, nullptr,
                        &rig.clientIo);
}

// GoogleTest builds a new fixture for each test, so faults, sessions and reports left by one test
// never reach the next.
class UpdateSessionTest : public ::testing::Test {
protected:
    FirewallRig rig;
    NullUiHost ui;
    UpdateFailure failure;
};

TEST_F(UpdateSessionTest, WholeUpdateGoesThroughWithTheExchangesOfADirectUpdate) {
    SimClock clock;
    // The reference run has a simulator of its own with an enclosure at the same path and no
    // firewall in between, so its recording is what the guarded run has to match.
    SimDeviceIo direct(clock);
    direct.AttachBridge(kEnclosure, SimBridge::Enclosure());
    IDEAccess directIde(direct);
    UpdateFailure directFailure;
    ASSERT_EQ(
        UpdateBridge(directIde, rig.images.store, ui, kEnclosure, kChipTypeTarget, directFailure),
        1);

    ASSERT_EQ(Update(rig, rig.images.store, ui, failure), 1) << DescribeUpdateFailure(failure);

    EXPECT_EQ(LinesOf(rig.io, kEnclosure), LinesOf(direct, kEnclosure));
    EXPECT_TRUE(rig.bridge->HoldsImage(rig.images.firmware));
    EXPECT_EQ(rig.bridge->NvramFlag(), kNvramFlagClear);
    EXPECT_TRUE(rig.reports.empty());
    // The session held the device from before its first command to after its last.
    ASSERT_EQ(rig.holder.events.size(), 2u);
    // The last field is the number of exchanges made when the event happened: 0 here means the
    // hold came before any command, and the full count in the release below means nothing followed
    // it.
    EXPECT_EQ(rig.holder.events[0], (SimDeviceHolder::Event{kEnclosure, true, 0}));
    EXPECT_EQ(rig.holder.events[1],
              (SimDeviceHolder::Event{kEnclosure, false, rig.io.Exchanges().size()}));
}

TEST_F(UpdateSessionTest, FlagAlreadySetIsWrittenBackAsTheUpdateDoes) {
    // The flag byte starts with the value a finished update leaves there, so this run has nothing
    // to change in it. It must still succeed, and end on a read of the block.
    rig.bridge->nvram[kUpdateNvramAddress + kNvramFlagByte] = kNvramFlagClear;
    EXPECT_EQ(Update(rig, rig.images.store, ui, failure), 1) << DescribeUpdateFailure(failure);
    EXPECT_EQ(rig.io.CommandNames(kEnclosure).back(), "GET_NVRAM");
}

TEST_F(UpdateSessionTest, RomModeUpdateWithTheHelpersLoaderGoesThrough) {
    // A rig of its own, because the fixture's helper carries no loader and would refuse the loader
    // piece that ROM mode needs.
    FirewallRig withLoader(kRomLoaderSize);
    withLoader.bridge->info[kBridgeInfoDownloadMode] = 0;
    // The update below is called without the client's device access, so this hold supplies the
    // session. It is declared after the rig and so is released first, while the rig's client
    // access still exists.
    const ScopedDeviceHold hold(&withLoader.clientIo, kEnclosure);
    EXPECT_EQ(UpdateBridge(withLoader.ide, withLoader.images.store, ui, kEnclosure, kChipTypeTarget,
                           failure),
              1)
        << DescribeUpdateFailure(failure);
    EXPECT_TRUE(withLoader.bridge->HoldsImage(withLoader.images.firmware));
}

TEST_F(UpdateSessionTest, ClientWithAnImageOfItsOwnWritesNothing) {
    std::vector<std::uint8_t> image = TestImage();
    // The first 2048 bytes stay equal to the helper's image, which is two pieces of 1024. The
    // third piece, starting at byte 2048, is the first to differ, hence the piece number 3 in the
    // expected failure.
    std::fill(image.begin() + 2048, image.end(), 0x5A);
    const HelperImages own(0, 0x4C, std::move(image));
    EXPECT_EQ(Update(rig, own.store, ui, failure), 0);
    EXPECT_EQ(failure, (UpdateFailure{UpdateFailureReason::WriteRefused, 3}));
    // The pieces equal to the helper's image went out; the first that is not, and nothing
    // after it, did not.
    const std::vector<std::string> names = rig.io.CommandNames(kEnclosure);
    // Only two pieces match the helper's image, so four writes mean that each of them went out
    // twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), "WRITE_BUFFER"), 2 * 2);
    // Stops the test here when nothing was reported, since front() on an empty vector is
    // undefined.
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_NE(rig.reports.front().find("differing from the helper's image at byte 2048"),
              std::string::npos)
        << rig.reports.front();
}

TEST_F(UpdateSessionTest, RefusedSessionFailsTheUpdateBeforeAnythingIsSent) {
    bool held = false;
    // The other client goes straight to the guarded access that both clients share, so its session
    // is in place before this client's update asks for one.
    ASSERT_TRUE(rig.guarded.BeginUpdate(kOtherClient, kEnclosure, held).Allowed());
    EXPECT_EQ(Update(rig, rig.images.store, ui, failure), 0);
    EXPECT_EQ(failure.reason, UpdateFailureReason::NotAllowed);
    EXPECT_EQ(DescribeUpdateFailure(failure),
              "not allowed: the device is in another client's update; nothing was written");
    EXPECT_TRUE(rig.io.Exchanges().empty());
}

TEST_F(UpdateSessionTest, UpdateWithoutASessionWritesNothing) {
    // With no device access passed for holding, no session is opened. The update can still send
    // its reads, but the firewall stops the first write.
    EXPECT_EQ(UpdateBridge(rig.ide, rig.images.store, ui, kEnclosure, kChipTypeTarget, failure), 0);
    const std::vector<std::string> names = rig.io.CommandNames(kEnclosure);
    EXPECT_EQ(std::count(names.begin(), names.end(), "WRITE_BUFFER"), 0);
    EXPECT_NE(rig.reports.front().find("outside an update session"), std::string::npos);
}

TEST_F(UpdateSessionTest, WhatTheFirewallLearnsComesFromTheSessionsOwnReads) {
    // Read before the session began: neither the mode nor the block counts.
    rig.ReadWhatTheUpdateReads();
    ASSERT_TRUE(rig.clientIo.Hold(kEnclosure).held);
    // The piece holds the right bytes for offset 0, so the unknown mode is the only ground left
    // for refusing it.
    const Bytes piece(rig.images.firmware.begin(), rig.images.firmware.begin() + 1024);
    EXPECT_EQ(rig.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x0E, 0, 0, 1024)), false, 1024, piece)
                  .verdict,
              FirewallVerdict{R::BridgeModeUnknown});
    std::uint8_t info[16] = {};
    std::uint32_t moved = 0;
    // Makes the mode known within the session, so that the refusal of the NVRAM write below can
    // only come from the block not having been read.
    ASSERT_EQ(rig.ide.ReadBridgeInfo(kEnclosure, info, 16, moved), 1);
    // The block is the bridge's present content with just the flag byte changed, which is the one
    // write that will be allowed once the session has read it.
    Bytes block(rig.bridge->nvram.begin() + 0x11000, rig.bridge->nvram.begin() + 0x11000 + 512);
    block[kNvramFlagByte] = kNvramFlagClear;
    EXPECT_EQ(
        rig.Raw(kClient, kEnclosure, Of(SetNvramCdb(0x11000, 512, 1)), false, 512, block).verdict,
        FirewallVerdict{R::NvramNotRead});
    // Another client's read of the block counts for its own session only.
    LoopbackHelperChannel otherChannel(rig.guarded, kOtherClient);
    // The other client reads the same NVRAM address on the second enclosure, as the first one is
    // closed to it while this client's session is open.
    ASSERT_TRUE(rig.Raw(kOtherClient, kSecondEnclosure, Of(GetNvramCdb(0x11000, 512)), true, 512)
                    .carriedOut);
    EXPECT_EQ(
        rig.Raw(kClient, kEnclosure, Of(SetNvramCdb(0x11000, 512, 1)), false, 512, block).verdict,
        FirewallVerdict{R::NvramNotRead});
    rig.ReadNvramBlock();
    // The same command and bytes as in the two refusals above; the session's own read of the block
    // is all that has changed.
    EXPECT_TRUE(rig.Raw(kClient, kEnclosure, Of(SetNvramCdb(0x11000, 512, 1)), false, 512, block)
                    .verdict.Allowed());
}

TEST_F(UpdateSessionTest, RomModePiecesCarryTheFirst66560ImageBytesAndZerosBeyond) {
    // Has to be set before the session reads the bridge information, because the firewall goes by
    // the mode it saw in that read.
    rig.bridge->info[kBridgeInfoDownloadMode] = 0;
    ASSERT_TRUE(rig.clientIo.Hold(kEnclosure).held);
    rig.ReadWhatTheUpdateReads();
    // Byte 66560 is 65 times 1024, so the tail begins exactly on a piece boundary. It is shorter
    // than a piece or just fills it, and the resize below pads it with zeros to 1024.
    const Bytes imageTail(rig.images.firmware.begin() + 66560, rig.images.firmware.end());
    Bytes tailPiece = imageTail;
    tailPiece.resize(1024, 0);
    // The detail in the verdict is an offset in the image, not in the piece: the very first byte
    // of this piece differs, and it is reported as 66560 rather than 0.
    EXPECT_EQ(rig.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x0E, 0, 66560, 1024)), false, 1024,
                      tailPiece)
                  .verdict,
              (FirewallVerdict{R::BytesDiffer, 66560}));
    EXPECT_TRUE(rig.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x0E, 0, 66560, 1024)), false, 1024,
                        Bytes(1024, 0))
                    .verdict.Allowed());
    // This command carries no data, so there is no block to compare, and it is allowed although
    // the flag was never written in this session.
    EXPECT_TRUE(rig.Raw(kClient, kEnclosure, Of(SetNvramCdb(0, 0, 3)), false, 0).verdict.Allowed());
    // The helper carries no loader here.
    EXPECT_EQ(rig.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x06, 0, 0, 65536)), false, 65536,
                      Bytes(65536, 0x4C))
                  .verdict,
              FirewallVerdict{R::NoImage});
}

TEST_F(UpdateSessionTest, NormalModePiecesCarryTheWholeImage) {
    ASSERT_TRUE(rig.clientIo.Hold(kEnclosure).held);
    rig.ReadWhatTheUpdateReads();
    Bytes tailPiece(rig.images.firmware.begin() + 66560, rig.images.firmware.end());
    tailPiece.resize(1024, 0);
    // The same command and bytes that ROM mode refuses with BytesDiffer are allowed here; only the
    // mode read from the bridge tells the two cases apart.
    EXPECT_TRUE(rig.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x0E, 0, 66560, 1024)), false, 1024,
                        tailPiece)
                    .verdict.Allowed());
}

TEST_F(UpdateSessionTest, RequestSenseGoesThroughRightAfterAFailedBufferCommandOnly) {
    // The fault makes the first READ BUFFER on this path fail. ReadBufferCmd() then sends a
    // REQUEST SENSE itself, which is why two commands are recorded for one call.
    rig.io.Find(kEnclosure)
        ->faults.push_back({SimCommand::ReadBuffer, 1, FaultKind::CheckCondition});
    std::uint8_t descriptor[4] = {};
    EXPECT_EQ(rig.ide.ReadBufferCmd(kEnclosure, 3, 0, 0, descriptor, 4), 0);
    EXPECT_EQ(rig.io.CommandNames(kEnclosure),
              (std::vector<std::string>{"READ_BUFFER", "REQUEST_SENSE"}));
    // The sense sent within the failed call has used up the permission, so a second one is
    // refused.
    EXPECT_EQ(rig.ide.RequestSense(kEnclosure), 0);
    // A failed buffer command of one path does not let a REQUEST SENSE go to another.
    rig.io.Find(kEnclosure)
        ->faults.push_back({SimCommand::ReadBuffer, 2, FaultKind::CheckCondition});
    EXPECT_EQ(rig.ide.ReadBufferCmd(kEnclosure, 3, 0, 0, descriptor, 4), 0);
    EXPECT_EQ(rig.ide.RequestSense(kSecondEnclosure), 0);
    EXPECT_EQ(rig.io.CommandNames(kSecondEnclosure).size(), 0u);
}

TEST_F(UpdateSessionTest, InquiryGoesToAnyListedDiskAndVendorReadsToUsbMassStorageOnly) {
    std::uint8_t inquiry[40] = {};
    EXPECT_EQ(rig.ide.Inquiry(kInternalDisk, inquiry, 40), 1);
    std::uint8_t info[16] = {};
    std::uint32_t moved = 0;
    EXPECT_EQ(rig.ide.ReadBridgeInfo(kInternalDisk, info, 16, moved), 0);
    // The refused vendor read never reached the disk; the recording holds the INQUIRY alone.
    EXPECT_EQ(rig.io.CommandNames(kInternalDisk), (std::vector<std::string>{"INQUIRY"}));
}

TEST_F(UpdateSessionTest, SessionIsForOneListedUsbPathAndOneAtATime) {
    bool held = false;
    // The path has the form of a listed one but is not in the disk list; the next request names a
    // disk that is listed but is not USB mass storage. The two are refused for different reasons.
    EXPECT_EQ(rig.guarded.BeginUpdate(kClient, "usbstor#/dev/sg9", held),
              FirewallVerdict{R::PathNotListed});
    EXPECT_EQ(rig.guarded.BeginUpdate(kClient, kInternalDisk, held),
              FirewallVerdict{R::NotUsbMassStorage});
    EXPECT_TRUE(rig.guarded.BeginUpdate(kClient, kEnclosure, held).Allowed());
    EXPECT_TRUE(held);
    // The second enclosure is free, so the refusal is about the client: it has a session open
    // already, and has to end it before it can begin another.
    EXPECT_EQ(rig.guarded.BeginUpdate(kClient, kSecondEnclosure, held),
              FirewallVerdict{R::SessionAlreadyOpen});
    EXPECT_EQ(rig.guarded.BeginUpdate(kOtherClient, kEnclosure, held),
              FirewallVerdict{R::InAnotherClientsUpdate});
    rig.guarded.EndUpdate(kClient);
    EXPECT_TRUE(rig.guarded.BeginUpdate(kOtherClient, kEnclosure, held).Allowed());
}

TEST_F(UpdateSessionTest, AnotherClientsSessionKeepsAClientOutOfThatDeviceAlone) {
    bool held = false;
    ASSERT_TRUE(rig.guarded.BeginUpdate(kOtherClient, kEnclosure, held).Allowed());
    std::uint8_t inquiry[40] = {};
    // Even an INQUIRY, which needs no session, is refused while another client is updating the
    // device.
    EXPECT_EQ(rig.ide.Inquiry(kEnclosure, inquiry, 40), 0);
    EXPECT_NE(rig.reports.front().find("another client's update"), std::string::npos);
    EXPECT_EQ(rig.ide.Inquiry(kSecondEnclosure, inquiry, 40), 1);
    const DeviceHoldResult refused = rig.clientIo.Hold(kEnclosure);
    EXPECT_FALSE(refused.held);
    EXPECT_EQ(refused.refusal, "the device is in another client's update");
    // Its session ends with it.
    rig.guarded.ClientGone(kOtherClient);
    EXPECT_EQ(rig.ide.Inquiry(kEnclosure, inquiry, 40), 1);
}

TEST_F(UpdateSessionTest, ClientGoneMidUpdateEndsItsSessionAndReleasesTheDevice) {
    std::size_t exchangesAtDisconnect = 0;
    PumpAction disconnect(10, [&] {
        // The count is taken before the disconnection, so finding the same number in the release
        // event shows that no exchange came between the client's going and the device's release.
        exchangesAtDisconnect = rig.io.Exchanges().size();
        rig.channel.Disconnect();
    });
    EXPECT_EQ(Update(rig, rig.images.store, disconnect, failure), 0);

    ASSERT_GE(rig.holder.events.size(), 2u);
    EXPECT_EQ(rig.holder.events[1],
              (SimDeviceHolder::Event{kEnclosure, false, exchangesAtDisconnect}));
    // Nothing was written after it went: the bridge keeps the ten pieces it had.
    const std::vector<std::string> names = rig.io.CommandNames(kEnclosure);
    EXPECT_EQ(std::count(names.begin(), names.end(), "WRITE_BUFFER"), 10);
    // The firewall itself must have forgotten the session too; otherwise the next client would be
    // refused the enclosure although the device had been released.
    EXPECT_FALSE(rig.guarded.Firewall().SessionPath(kClient));

    // The helper goes on serving: another client updates the device.
    LoopbackHelperChannel otherChannel(rig.guarded, kOtherClient);
    HelperDeviceIo otherIo(
        otherChannel, [](std::uint32_t) {}, [](const std::string&) {});
    IDEAccess otherIde(otherIo);
    const ScopedDeviceHold hold(&otherIo, kEnclosure);
    EXPECT_EQ(UpdateBridge(otherIde, rig.images.store, ui, kEnclosure, kChipTypeTarget, failure),
              1);
}

// Through the helper as directly: a device that would not open before the first piece was
// sent fails the update as one that could not be opened, with nothing written; one that went
// while the first piece was out fails it as a write that stopped there.
struct OpenFailureCase {
    // Becomes part of the test's name through CaseName.
    const char* name;
    // Runs on a fresh rig before the update starts, so it can only plant conditions or faults that
    // take effect later.
    std::function<void(FirewallRig&)> arrange;
    UpdateFailure failure;
};

class HelperOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

// Compares the whole failure and not just its reason, so the piece number and the underlying
// reason have to match as well.
TEST_P(HelperOpenFailure, IsToldFromAWriteThatStopped) {
    FirewallRig rig;
    NullUiHost ui;
    UpdateFailure failure;
    GetParam().arrange(rig);
    EXPECT_EQ(Update(rig, rig.images.store, ui, failure), 0);
    EXPECT_EQ(failure, GetParam().failure) << DescribeUpdateFailure(failure);
}

// The device disappears at the first command of the given kind. With ReadBuffer that is before any
// piece is sent, so the update reports CannotOpen; with WriteBuffer piece 1 is already out, so it
// reports DeviceGone at piece 1.
void VanishAt(FirewallRig& rig, SimCommand command) {
    rig.io.Find(kEnclosure)->faults.push_back({command, 1, FaultKind::Vanish});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperOpenFailure,
    ::testing::Values(
        OpenFailureCase{"AccessWithdrawn",
                        [](FirewallRig& rig) { rig.io.Find(kEnclosure)->refusesOpen = true; },
                        {UpdateFailureReason::CannotOpen}},
        OpenFailureCase{"RemovedBeforeTheFirstPiece",
                        [](FirewallRig& rig) { VanishAt(rig, SimCommand::ReadBuffer); },
                        {UpdateFailureReason::CannotOpen}},
        OpenFailureCase{
            "RemovedDuringTheFirstPiece",
            [](FirewallRig& rig) { VanishAt(rig, SimCommand::WriteBuffer); },
            {UpdateFailureReason::DeviceGone, 1, false, UpdateFailureReason::WriteRefused}}),
    CaseName{});

}  // namespace
