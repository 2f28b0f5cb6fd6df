/*
 * Identifies a bridge, reads its information block and sorts the version found there into a class.
 * ReadRunningVersion sends its commands in sequence and returns at the first failure that matters,
 * with whatever the result holds by then. Since a reading starts as Unreadable, an early return
 * needs no extra marking.
 */
#include "update/VersionCheck.h"

#include <cstring>

namespace {

constexpr std::size_t kVersionByte = 12;  // bytes 12..15 of the bridge information block

// Flash types that are followed by a flash ID query.
bool QueriesFlashId(std::uint8_t flashType) {
    return flashType == 0 || flashType == 1 || flashType == 3;
}

}  // namespace

VersionReading ClassifyBridgeInfo(const std::uint8_t (&info)[kBridgeInfoLength],
                                  const BridgeFamily& family) {
    VersionReading reading;
    // Without the signature the version stays zeroed and must not be taken for a real one.
    if (info[0] != kBridgeSignature0 || info[1] != kBridgeSignature1) {
        return reading;
    }
    std::memcpy(reading.version.data(), info + kVersionByte, reading.version.size());
    // Asked before the comparison with the target, so a version the family may update from is
    // NeedsUpdate even if it equals the target.
    if (MayUpdateFrom(family, reading.version)) {
        reading.kind = VersionClass::NeedsUpdate;
    } else if (reading.version == family.targetVersion) {
        reading.kind = VersionClass::UpToDate;
    } else {
        reading.kind = VersionClass::NotSupported;
    }
    return reading;
}

VersionCheckResult ReadRunningVersion(IDEAccess& ide, UiHost& ui, const char* path) {
    VersionCheckResult result;
    ChipIdentifier chips(ide, ui);
    result.chipType = chips.GetChipType(path);
    result.family = FindBridgeFamily(result.chipType);
    if (result.family == nullptr) {
        // The chip type is already stored, so the caller can still tell which chip answered.
        return result;
    }
    std::uint8_t flashType[kFlashReplyLength] = {};
    if (ide.ReadFlashType(path, flashType) == 0) {
        return result;
    }
    if (QueriesFlashId(flashType[0])) {
        std::uint8_t flashId[kFlashReplyLength] = {};
        ide.ReadFlashId(path, flashId);  // sent for these flash types; its answer is not used
    }
    std::uint8_t info[kBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    if (ide.ReadBridgeInfo(path, info, kBridgeInfoLength, transferred) <= 0) {
        return result;
    }
    result.reading = ClassifyBridgeInfo(info, *result.family);
    if (result.reading.kind != VersionClass::Unreadable) {
        ide.WaitReady(path);
    }
    return result;
}
