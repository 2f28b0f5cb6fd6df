#include "device/Discovery.h"

#include <cstring>
#include <memory>
#include <new>

#include "device/ChipCodeTable.h"

namespace {

// The detail buffer receives each member's record in turn: a 4-byte size field, then the path
// with its terminator (up to 1019 characters).
constexpr std::size_t kDetailBufferSize = 1024;
constexpr std::size_t kDetailPathOffset = 4;
constexpr std::size_t kDetailPathCapacity = kDetailBufferSize - kDetailPathOffset;

// Buses the tool serves, recognised by their part of the interface path. Case-sensitive.
constexpr char kUsbStorageToken[] = "usbsto";
constexpr char kSbp2Token[] = "sbp2";
constexpr char kScsiToken[] = "scsi";

bool HasMakerSignature(const std::uint8_t* info) {
    return info[0] == kBridgeSignature0 && info[1] == kBridgeSignature1 &&
           info[2] == kMakerVendorIdHigh && info[3] == kMakerVendorIdLow;
}

}  // namespace

bool IsCandidatePath(const char* path, bool include1394) {
    return std::strstr(path, kUsbStorageToken) != nullptr ||
           (include1394 && std::strstr(path, kSbp2Token) != nullptr) ||
           std::strstr(path, kScsiToken) != nullptr;
}

bool IsUsbMassStoragePath(const char* path) {
    return IsCandidatePath(path, false);
}

int DeviceDiscovery::FindDevices(std::span<PathSlot> slots, std::uint8_t include1394,
                                 std::vector<CandidateDisk>* lookedAt) {
    const std::unique_ptr<DiskInterfaceSet> set = disks_.GetPresentDisks();
    if (!set) {
        return 0;
    }
    const std::unique_ptr<char[]> detail(new (std::nothrow) char[kDetailBufferSize]());
    if (!detail) {
        return 0;
    }
    char* const path = detail.get() + kDetailPathOffset;

    std::size_t kept = 0;
    // The walk stops once every slot is taken: a further device could not be returned, so it
    // is not sent any command either.
    for (std::uint32_t index = 0; kept < slots.size();) {
        if (!set->EnumInterface(index) ||
            !set->GetInterfacePath(index, path, kDetailPathCapacity) ||
            std::memchr(path, '\0', kDetailPathCapacity) == nullptr) {
            break;
        }
        ++index;
        if (!IsCandidatePath(path, include1394 != 0)) {
            continue;
        }
        // A path that does not fit a slot is passed over whole, before any command: cut short
        // it could name another device.
        const std::size_t length = std::strlen(path);
        if (length >= kPathSlotSize) {
            continue;
        }
        const std::uint32_t refusedBefore = ide_.RefusedOpens();
        bool answered = ProbeBridge(path) != 0;
        if (!answered) {
            std::uint8_t bridgeId[kBridgeIdLength] = {};
            answered = ide_.ReadBridgeId(path, bridgeId) != 0;
        }
        if (lookedAt != nullptr) {
            lookedAt->push_back({path, answered, ide_.RefusedOpens() != refusedBefore});
        }
        if (!answered) {
            continue;
        }
        std::memcpy(slots[kept].data(), path, length + 1);
        ++kept;
    }
    return static_cast<int>(kept);
}

int DeviceDiscovery::ProbeBridge(const char* path) {
    std::uint8_t inquiry[kInquiryLength] = {};
    if (ide_.Inquiry(path, inquiry, kInquiryLength) == 0) {
        return 0;
    }
    std::uint8_t info[kBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    if (ide_.ReadBridgeInfo(path, info, kBridgeInfoLength, transferred) == 0) {
        return 0;
    }
    return HasMakerSignature(info) ? 1 : 0;
}
