// Why an update failed, as the engine tells its caller: each failing step of the firmware
// download, its verification and the NVRAM flag, planned on the simulated bridge, gives its
// own reason, and the reason reads as a person is told it.
#include <gtest/gtest.h>

#include <vector>

#include "support/UpdateRig.h"

namespace {

using Reason = UpdateFailureReason;

constexpr int kBuiltInImage = -1;
constexpr std::uint8_t kLoaderByte = 0x4C;

// READ BUFFER occurrences of an attempt: the download's descriptor, the read-back's
// descriptor, then the read-back pieces.
constexpr int kReadBuffersPerAttempt = 2 + 65;
constexpr int ReadBackPiece(int attempt, int piece) {
    return attempt * kReadBuffersPerAttempt + 2 + piece;
}

struct ReasonCase {
    const char* name;
    void (*arrange)(UpdateRig&);
    UpdateFailure failure;
    const char* words;
    int imageSize = kBuiltInImage;  // 0: the build carries none
    std::uint32_t loaderSize = 0;   // 0: no loader, as in every build
};

class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, EachFailingStepNamesItsOwn) {
    const ReasonCase& c = GetParam();
    UpdateRig rig;
    const std::vector<std::uint8_t> image = MakeTestImage(
        c.imageSize == kBuiltInImage ? kTestImageSize : static_cast<std::uint32_t>(c.imageSize));
    const std::vector<std::uint8_t> loader(c.loaderSize, kLoaderByte);
    std::vector<EmbeddedResource> table;
    if (c.imageSize != 0) {
        table.push_back(
            {"FW", "KVB760_FW", image.data(), static_cast<std::uint32_t>(image.size())});
    }
    if (c.loaderSize != 0) {
        table.push_back({"FW", "KVB760_ROM0_MFG", loader.data(), c.loaderSize});
    }
    const EmbeddedResourceStore store(table);
    if (c.arrange != nullptr) {
        c.arrange(rig);
    }

    UpdateFailure failure;
    const int result = rig.UpdateBridge(failure, store);

    EXPECT_EQ(result, c.failure.reason == Reason::None ? 1 : 0);
    EXPECT_EQ(failure, c.failure) << DescribeUpdateFailure(failure);
    EXPECT_EQ(DescribeUpdateFailure(failure), c.words);
}

void Plan(UpdateRig& rig, std::initializer_list<Fault> faults) {
    for (const Fault& fault : faults) {
        rig.PlanFault(fault);
    }
}

void RomMode(UpdateRig& rig) {
    rig.bridge->info[kBridgeInfoDownloadMode] = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailureReason,
    ::testing::Values(
        ReasonCase{"Success", nullptr, {}, "no failure"},
        ReasonCase{"NoImage", nullptr, {Reason::NoImage}, "no image in this build", 0},
        ReasonCase{"ImageTooShort",
                   nullptr,
                   {Reason::ImageSize, 66559},
                   "image too short or too long (66559 bytes)",
                   66559},
        ReasonCase{"ImageTooLong",
                   nullptr,
                   {Reason::ImageSize, 524289},
                   "image too short or too long (524289 bytes)",
                   524289},
        ReasonCase{"BridgeInfoRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::BridgeInfo, 1}});
                   },
                   {Reason::BridgeInfoUnreadable},
                   "bridge information unreadable"},
        ReasonCase{"DescriptorRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::ReadBuffer, 1, FaultKind::CheckCondition},
                                  {SimCommand::ReadBuffer, 2, FaultKind::CheckCondition}});
                   },
                   {Reason::DescriptorRefused},
                   "descriptor refused or out of range"},
        ReasonCase{"DescriptorShort",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::ReadBuffer, 1, FaultKind::ShortData, 2},
                                  {SimCommand::ReadBuffer, 2, FaultKind::ShortData, 2}});
                   },
                   {Reason::DescriptorRefused},
                   "descriptor refused or out of range"},
        ReasonCase{"DescriptorBoundary",
                   [](UpdateRig& rig) { rig.bridge->boundary = 0x09; },
                   {Reason::DescriptorRefused},
                   "descriptor refused or out of range"},
        ReasonCase{"CapacityAboveTheImage",
                   [](UpdateRig& rig) { rig.bridge->capacity = 67584; },
                   {Reason::CapacityUnverifiable, 67584},
                   "capacity that cannot be verified (67584 bytes)"},
        // The first attempt's piece is named, not the second's.
        ReasonCase{"WriteRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::WriteBuffer, 30}, {SimCommand::WriteBuffer, 37}});
                   },
                   {Reason::WriteRefused, 30},
                   "write refused at piece 30"},
        ReasonCase{"ReadBackRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::ReadBuffer, ReadBackPiece(0, 40)},
                                  {SimCommand::ReadBuffer, ReadBackPiece(1, 40)}});
                   },
                   {Reason::ReadBackRefused, 40},
                   "read-back refused at piece 40"},
        ReasonCase{
            "ReadBackShort",
            [](UpdateRig& rig) {
                Plan(rig,
                     {{SimCommand::ReadBuffer, ReadBackPiece(0, 1), FaultKind::ShortData, 1000},
                      {SimCommand::ReadBuffer, ReadBackPiece(1, 1), FaultKind::ShortData, 1000}});
            },
            {Reason::ReadBackRefused, 1},
            "read-back refused at piece 1"},
        ReasonCase{"ReadBackDiffers",
                   [](UpdateRig& rig) { rig.bridge->corruptReadBackAt = 2000; },
                   {Reason::ReadBackDiffers, 2000},
                   "read-back differs at byte 2000"},
        ReasonCase{"NvramReadRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::GetNvram, 1}});
                   },
                   {Reason::NvramFailed},
                   "NVRAM read or write failed"},
        ReasonCase{"NvramWriteRefused",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::SetNvram, 1}});
                   },
                   {Reason::NvramFailed},
                   "NVRAM read or write failed"},
        ReasonCase{"NvramStoredWrong",
                   [](UpdateRig& rig) {
                       rig.bridge->corruptNvramWriteAt = kUpdateNvramAddress + kNvramFlagByte;
                   },
                   {Reason::NvramFailed},
                   "NVRAM read or write failed"},
        ReasonCase{"RemovedBeforeTheUpdate",
                   [](UpdateRig& rig) { rig.Disk().present = false; },
                   {Reason::DeviceGone},
                   "device removed or busy"},
        ReasonCase{"RemovedDuringTheWrite",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::WriteBuffer, 10, FaultKind::Vanish}});
                   },
                   {Reason::DeviceGone},
                   "device removed or busy"},
        ReasonCase{
            "RemovedDuringTheReadBack",
            [](UpdateRig& rig) {
                Plan(rig, {{SimCommand::ReadBuffer, ReadBackPiece(0, 20), FaultKind::Vanish}});
            },
            {Reason::DeviceGone},
            "device removed or busy"},
        // The first attempt's reason stands unless the device went away in the second.
        ReasonCase{"DiffersThenRemoved",
                   [](UpdateRig& rig) {
                       rig.bridge->corruptReadBackAt = 2000;
                       Plan(rig, {{SimCommand::WriteBuffer, 70, FaultKind::Vanish}});
                   },
                   {Reason::DeviceGone},
                   "device removed or busy"},
        ReasonCase{"RemovedBeforeTheNvramFlag",
                   [](UpdateRig& rig) {
                       Plan(rig, {{SimCommand::BusyStatus, 1, FaultKind::Vanish}});
                   },
                   {Reason::DeviceGone},
                   "device removed or busy"},
        // Another program holds the device: the exclusive open of the first piece is refused.
        ReasonCase{"HeldByAnotherProgram",
                   [](UpdateRig& rig) { rig.Disk().heldByOtherProgram = true; },
                   {Reason::DeviceGone},
                   "device removed or busy"},
        ReasonCase{"RomWithoutLoader",
                   RomMode,
                   {Reason::NoImage, 0, true},
                   "no image in this build (the boot-ROM loader)"},
        ReasonCase{"RomLoaderSize",
                   RomMode,
                   {Reason::ImageSize, 65535, true},
                   "boot-ROM loader image too short or too long (65535 bytes)",
                   kBuiltInImage,
                   65535},
        ReasonCase{"RomLoaderRefused",
                   [](UpdateRig& rig) {
                       RomMode(rig);
                       Plan(rig, {{SimCommand::WriteBuffer, 1}, {SimCommand::WriteBuffer, 2}});
                   },
                   {Reason::WriteRefused, 1, true},
                   "write refused at the boot-ROM loader",
                   kBuiltInImage,
                   kRomLoaderSize},
        ReasonCase{"RomLoaderStartRefused",
                   [](UpdateRig& rig) {
                       RomMode(rig);
                       Plan(rig, {{SimCommand::SetNvram, 1}, {SimCommand::SetNvram, 2}});
                   },
                   {Reason::NvramFailed},
                   "NVRAM read or write failed",
                   kBuiltInImage,
                   kRomLoaderSize}),
    CaseName());

}  // namespace
