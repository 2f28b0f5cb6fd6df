// Why an update failed, as the engine tells its caller: each failing step of the firmware
// download, its verification and the NVRAM flag, planned on the simulated bridge, gives its
// own reason, and the reason reads as a person is told it.
#include <gtest/gtest.h>

#include <vector>

#include "support/UpdateRig.h"

namespace {

using Reason = UpdateFailureReason;

// Negative because 0 is already taken to mean that the build carries no image; a case that leaves
// the size out gets kTestImageSize.
constexpr int kBuiltInImage = -1;
constexpr std::uint8_t kLoaderByte = 0x4C;

// READ BUFFER occurrences of an attempt: the download's descriptor, the read-back's
// descriptor, then the read-back pieces.
constexpr int kReadBuffersPerAttempt = 2 + 65;
// The attempt counts from 0 and the piece from 1, so ReadBackPiece(0, 40) is 0 + 2 + 40 = 42. A
// later attempt is placed as if the one before it had used its full 67 occurrences:
// ReadBackPiece(1, 40) is 67 + 42 = 109.
constexpr int ReadBackPiece(int attempt, int piece) {
    return attempt * kReadBuffersPerAttempt + 2 + piece;
}

// One row of the table: how to prepare the rig and the build's resources, and the failure that
// must come out. The rows use designated initialisers, which C++ requires in declaration order, so
// a field added here has to be named at the same position in the rows.
struct ReasonCase {
    const char* name;
    // Left null where only the sizes of the resources matter; the test checks for that before
    // calling it.
    void (*arrange)(UpdateRig&) = nullptr;  // faults and bridge state
    // Compared as a whole, so the number, the loader flag and the interrupted step count as much
    // as the reason. An empty one means success is expected.
    UpdateFailure failure;
    const char* words;
    int imageSize = kBuiltInImage;  // 0: the build carries none
    std::uint32_t loaderSize = 0;   // 0: no loader, as in every build
};

// Holds no rig of its own; the test body builds one, after the case is known.
class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

// Builds a resource table to the case's sizes, lets the case disturb the rig, runs one whole
// update, then checks the return value, the structured failure and its wording against each other.
TEST_P(FailureReason, EachFailingStepNamesItsOwn) {
    const ReasonCase& c = GetParam();
    UpdateRig rig;
    // The -1 marker must be replaced before the cast, which would otherwise turn it into
    // 4,294,967,295 bytes.
    const std::vector<std::uint8_t> image = MakeTestImage(
        c.imageSize == kBuiltInImage ? kTestImageSize : static_cast<std::uint32_t>(c.imageSize));
    // With a loaderSize of 0 this vector is empty, and the check further down keeps it out of the
    // table.
    const std::vector<std::uint8_t> loader(c.loaderSize, kLoaderByte);
    const std::string pin = PinFor(image);
    // The pin entry is present even when the image is not, so the NoImage case is about the
    // missing firmware alone.
    std::vector<EmbeddedResource> table = {PinEntry(pin)};
    if (c.imageSize != 0) {
        // The entry points into image's own storage. The vectors are declared ahead of the store
        // so that they outlive it, and they must not be resized after this.
        table.push_back(
            {"FW", "KVB760_FW", image.data(), static_cast<std::uint32_t>(image.size())});
    }
    if (c.loaderSize != 0) {
        table.push_back({"FW", "KVB760_ROM0_MFG", loader.data(), c.loaderSize});
    }
    const EmbeddedResourceStore store(table);
    // The rig has to be disturbed before the update starts, because planned faults are matched by
    // occurrence as the commands go out.
    if (c.arrange != nullptr) {
        c.arrange(rig);
    }

    // Starts out empty and is filled by UpdateBridge; the return value alone says only whether the
    // update succeeded.
    UpdateFailure failure;
    const int result = rig.UpdateBridge(failure, store);

    // Ties the two results together: 1 goes with no reason, and 0 with a reason.
    EXPECT_EQ(result, c.failure.reason == Reason::None ? 1 : 0);
    EXPECT_EQ(failure, c.failure) << DescribeUpdateFailure(failure);
    // The exact wording is pinned, including the number in it, so a changed phrase has to be
    // changed in the table too.
    EXPECT_EQ(DescribeUpdateFailure(failure), c.words);
}

// Occurrences count over the whole update and not per attempt. A step that is tried again
// therefore needs one fault for each attempt, or the second one would succeed and hide the reason.
void Plan(UpdateRig& rig, std::initializer_list<Fault> faults) {
    for (const Fault& fault : faults) {
        rig.PlanFault(fault);
    }
}

// A zero in this byte sends the update down the boot-ROM path, where a loader must be found and
// sent before the firmware itself.
void RomMode(UpdateRig& rig) {
    rig.bridge->info[kBridgeInfoDownloadMode] = 0;
}

// The values in each failure are, in order, the reason, its number (a piece, a byte offset or a
// size), whether the boot-ROM loader was concerned, the step a vanished device interrupted, and
// the bytes received. The two image sizes lie one byte outside the accepted range of 66,560 to
// 524,288.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailureReason,
    ::testing::Values(
        ReasonCase{.name = "Success", .failure = {}, .words = "no failure"},
        ReasonCase{.name = "NoImage",
                   .failure = {Reason::NoImage},
                   .words = "no image in this build",
                   .imageSize = 0},
        ReasonCase{.name = "ImageTooShort",
                   .failure = {Reason::ImageSize, 66559},
                   .words = "image too short or too long (66559 bytes)",
                   .imageSize = 66559},
        ReasonCase{.name = "ImageTooLong",
                   .failure = {Reason::ImageSize, 524289},
                   .words = "image too short or too long (524289 bytes)",
                   .imageSize = 524289},
        ReasonCase{.name = "BridgeInfoRefused",
                   .arrange =
                       [](UpdateRig& rig) {
                           // One fault is enough, because the bridge information is read once,
                           // ahead of both attempts.
                           Plan(rig, {{SimCommand::BridgeInfo, 1}});
                       },
                   .failure = {Reason::BridgeInfoUnreadable},
                   .words = "bridge information unreadable"},
        ReasonCase{.name = "DescriptorRefused",
                   .arrange =
                       [](UpdateRig& rig) {
                           // A refused descriptor ends the attempt before any other READ BUFFER,
                           // so the second attempt's own descriptor read is occurrence 2.
                           Plan(rig, {{SimCommand::ReadBuffer, 1, FaultKind::CheckCondition},
                                      {SimCommand::ReadBuffer, 2, FaultKind::CheckCondition}});
                       },
                   .failure = {Reason::DescriptorRefused},
                   .words = "descriptor refused or out of range"},
        ReasonCase{.name = "DescriptorShort",
                   .arrange =
                       [](UpdateRig& rig) {
                           // Two of the descriptor's four bytes arrive. The command itself
                           // succeeds, yet the outcome is the same as for a refusal.
                           Plan(rig, {{SimCommand::ReadBuffer, 1, FaultKind::ShortData, 2},
                                      {SimCommand::ReadBuffer, 2, FaultKind::ShortData, 2}});
                       },
                   .failure = {Reason::DescriptorRefused},
                   .words = "descriptor refused or out of range"},
        ReasonCase{.name = "DescriptorBoundary",
                   .arrange = [](UpdateRig& rig) { rig.bridge->boundary = 0x09; },
                   .failure = {Reason::DescriptorRefused},
                   .words = "descriptor refused or out of range"},
        ReasonCase{.name = "CapacityAboveTheImage",
                   .arrange = [](UpdateRig& rig) { rig.bridge->capacity = 67584; },
                   .failure = {Reason::CapacityUnverifiable, 67584},
                   .words = "capacity that cannot be verified (67584 bytes)"},
        // The first attempt's piece is named, not the second's.
        ReasonCase{
            .name = "WriteRefused",
            .arrange =
                [](UpdateRig& rig) {
                    // The first attempt stops after 30 writes, so write 31 is the second attempt's
                    // piece 1 and write 37 its piece 7. The expected number 30 shows which of the
                    // two is kept.
                    Plan(rig, {{SimCommand::WriteBuffer, 30}, {SimCommand::WriteBuffer, 37}});
                },
            .failure = {Reason::WriteRefused, 30},
            .words = "write refused at piece 30"},
        ReasonCase{.name = "ReadBackRefused",
                   .arrange =
                       [](UpdateRig& rig) {
                           // These are occurrences 42 and 109. The first attempt stops at 42, the
                           // second reads its descriptors at 43 and 44 and its pieces from 45 on,
                           // so 109 is its 65th piece; the second attempt fails as well and piece
                           // 40 is reported.
                           Plan(rig, {{SimCommand::ReadBuffer, ReadBackPiece(0, 40)},
                                      {SimCommand::ReadBuffer, ReadBackPiece(1, 40)}});
                       },
                   .failure = {Reason::ReadBackRefused, 40},
                   .words = "read-back refused at piece 40"},
        ReasonCase{.name = "ReadBackShort",
                   .arrange =
                       [](UpdateRig& rig) {
                           // The read succeeds but brings 1,000 of 1,024 bytes. The received count
                           // is kept in the last field of the failure because the wording needs it
                           // beside the piece number.
                           Plan(rig, {{SimCommand::ReadBuffer, ReadBackPiece(0, 1),
                                       FaultKind::ShortData, 1000},
                                      {SimCommand::ReadBuffer, ReadBackPiece(1, 1),
                                       FaultKind::ShortData, 1000}});
                       },
                   .failure = {Reason::ReadBackShort, 1, false, Reason::None, 1000},
                   .words = "short read-back at piece 1 (got 1000 of 1024 bytes)"},
        ReasonCase{.name = "ReadBackDiffers",
                   .arrange = [](UpdateRig& rig) { rig.bridge->corruptReadBackAt = 2000; },
                   .failure = {Reason::ReadBackDiffers, 2000},
                   .words = "read-back differs at byte 2000"},
        ReasonCase{.name = "NvramReadRefused",
                   .arrange =
                       [](UpdateRig& rig) {
                           // The download has already been verified by this point; the failure
                           // comes from the flag step alone, and one refusal is enough to cause
                           // it.
                           Plan(rig, {{SimCommand::GetNvram, 1}});
                       },
                   .failure = {Reason::NvramFailed},
                   .words = "NVRAM read or write failed"},
        ReasonCase{.name = "NvramWriteRefused",
                   .arrange =
                       [](UpdateRig& rig) {
                           // Outside boot-ROM mode the first SET NVRAM is the one that writes the
                           // flag.
                           Plan(rig, {{SimCommand::SetNvram, 1}});
                       },
                   .failure = {Reason::NvramFailed},
                   .words = "NVRAM read or write failed"},
        ReasonCase{.name = "NvramStoredWrong",
                   .arrange =
                       [](UpdateRig& rig) {
                           // No command fails here: the write is accepted but the flag byte is
                           // stored wrong. The failure can only be noticed by reading the block
                           // again after writing it.
                           rig.bridge->corruptNvramWriteAt = kUpdateNvramAddress + kNvramFlagByte;
                       },
                   .failure = {Reason::NvramFailed},
                   .words = "NVRAM read or write failed"},
        // A device that would not open before any write was sent to it: nothing was written.
        ReasonCase{.name = "RemovedBeforeTheUpdate",
                   .arrange = [](UpdateRig& rig) { rig.Disk().present = false; },
                   .failure = {Reason::CannotOpen},
                   .words = "device could not be opened; nothing was written"},
        ReasonCase{.name = "AccessWithdrawn",
                   .arrange = [](UpdateRig& rig) { rig.Disk().refusesOpen = true; },
                   .failure = {Reason::CannotOpen},
                   .words = "device could not be opened; nothing was written"},
        ReasonCase{.name = "RemovedBeforeTheFirstPiece",
                   .arrange =
                       [](UpdateRig& rig) {
                           // Occurrence 1 is the descriptor read, which comes before the first
                           // write. The device had answered the bridge information, but with
                           // nothing written the reason is still CannotOpen and not DeviceGone.
                           Plan(rig, {{SimCommand::ReadBuffer, 1, FaultKind::Vanish}});
                       },
                   .failure = {Reason::CannotOpen},
                   .words = "device could not be opened; nothing was written"},
        // The first piece was handed to the port before the device went: it may have
        // reached the bridge.
        ReasonCase{.name = "RemovedDuringTheFirstPiece",
                   .arrange =
                       [](UpdateRig& rig) {
                           Plan(rig, {{SimCommand::WriteBuffer, 1, FaultKind::Vanish}});
                       },
                   .failure = {Reason::DeviceGone, 1, false, Reason::WriteRefused},
                   .words = "device removed or busy (write stopped at piece 1)"},
        ReasonCase{.name = "RemovedDuringTheWrite",
                   .arrange =
                       [](UpdateRig& rig) {
                           // The fourth field records the step that was cut off; WriteRefused
                           // there is what makes the text say "write stopped".
                           Plan(rig, {{SimCommand::WriteBuffer, 10, FaultKind::Vanish}});
                       },
                   .failure = {Reason::DeviceGone, 10, false, Reason::WriteRefused},
                   .words = "device removed or busy (write stopped at piece 10)"},
        ReasonCase{
            .name = "RemovedDuringTheReadBack",
            .arrange =
                [](UpdateRig& rig) {
                    // Occurrence 2 + 20 = 22. ReadBackRefused as the interrupted step turns the
                    // text into "read-back stopped".
                    Plan(rig, {{SimCommand::ReadBuffer, ReadBackPiece(0, 20), FaultKind::Vanish}});
                },
            .failure = {Reason::DeviceGone, 20, false, Reason::ReadBackRefused},
            .words = "device removed or busy (read-back stopped at piece 20)"},
        // The first attempt's reason stands unless the device went away in the second; the
        // piece named is where it stopped answering.
        ReasonCase{
            .name = "DiffersThenRemoved",
            .arrange =
                [](UpdateRig& rig) {
                    // Needed to get a second attempt at all: the wrong byte fails the first
                    // comparison after all 65 pieces were written.
                    rig.bridge->corruptReadBackAt = 2000;
                    // Write 70 is 65 from the first attempt plus 5, hence piece 5 in the expected
                    // failure.
                    Plan(rig, {{SimCommand::WriteBuffer, 70, FaultKind::Vanish}});
                },
            .failure = {Reason::DeviceGone, 5, false, Reason::WriteRefused},
            .words = "device removed or busy (write stopped at piece 5)"},
        ReasonCase{
            .name = "RemovedBeforeTheNvramFlag",
            .arrange =
                [](UpdateRig& rig) {
                    // This command belongs to the part after the verified download, so the failure
                    // carries neither a piece nor an interrupted step, and the text ends without a
                    // parenthesis.
                    Plan(rig, {{SimCommand::BusyStatus, 1, FaultKind::Vanish}});
                },
            .failure = {Reason::DeviceGone},
            .words = "device removed or busy"},
        // Another program holds the device: the exclusive open of the first piece is refused,
        // so no piece was sent.
        ReasonCase{.name = "HeldByAnotherProgram",
                   .arrange = [](UpdateRig& rig) { rig.Disk().heldByOtherProgram = true; },
                   .failure = {Reason::CannotOpen},
                   .words = "device could not be opened; nothing was written"},
        ReasonCase{.name = "RomWithoutLoader",
                   .arrange = RomMode,
                   .failure = {Reason::NoImage, 0, true},
                   .words = "no image in this build (the boot-ROM loader)"},
        ReasonCase{.name = "RomLoaderSize",
                   .arrange = RomMode,
                   .failure = {Reason::ImageSize, 65535, true},
                   .words = "boot-ROM loader image too short or too long (65535 bytes)",
                   .imageSize = kBuiltInImage,
                   .loaderSize = 65535},
        ReasonCase{
            .name = "RomLoaderRefused",
            .arrange =
                [](UpdateRig& rig) {
                    // Each attempt is stopped at its first loader write, so the writes to refuse
                    // are 1 and 2. The failure records piece 1, but with the loader flag set the
                    // text names the loader instead of a number.
                    RomMode(rig);
                    Plan(rig, {{SimCommand::WriteBuffer, 1}, {SimCommand::WriteBuffer, 2}});
                },
            .failure = {Reason::WriteRefused, 1, true},
            .words = "write refused at the boot-ROM loader",
            .imageSize = kBuiltInImage,
            .loaderSize = kRomLoaderSize},
        ReasonCase{
            .name = "RomLoaderStartRefused",
            .arrange =
                [](UpdateRig& rig) {
                    RomMode(rig);
                    // In this mode the first SET NVRAM starts the loader instead of setting the
                    // flag, and it is refused once in each attempt. The reason is the general
                    // NVRAM one, without the loader flag.
                    Plan(rig, {{SimCommand::SetNvram, 1}, {SimCommand::SetNvram, 2}});
                },
            .failure = {Reason::NvramFailed},
            .words = "NVRAM read or write failed",
            .imageSize = kBuiltInImage,
            .loaderSize = kRomLoaderSize}),
    CaseName());

}  // namespace
