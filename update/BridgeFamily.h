// The bridge families the tool updates, one record each: how identification names the family,
// the firmware image the program carries for it, the version that image runs and the running
// versions it replaces. The engine, the window's logic and the command-line program read these
// records instead of writing the facts again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device/ChipCodeTable.h"
#include "device/ChipIdentification.h"

// Bytes 12..15 of a bridge information block: the running firmware, first group first.
using FirmwareVersion = std::array<std::uint8_t, 4>;

struct BridgeFamily {
    std::uint8_t chipType;   // the ChipType identification gives it
    const char* chipNumber;  // its model code: row `chipType` of ChipCodeTable
    const char* name;        // the chip as people know it
    const char* imageResourceType;
    const char* imageResourceName;   // the firmware image
    const char* digestResourceName;  // the SHA-256 the build pins for it, as hexadecimal text
    const char* loaderResourceName;  // the loader a bridge in its boot ROM needs first
    FirmwareVersion targetVersion;   // the version the carried image runs
    std::span<const FirmwareVersion> updatableVersions;  // the running versions it replaces
};

inline constexpr std::array<FirmwareVersion, 1> kKvb760UpdatableVersions = {
    {{0x00, 0x02, 0x00, 0x09}}};

// The enclosure's bridge.
inline constexpr BridgeFamily kKvb760Family = {
    .chipType = kChipTypeTarget,
    .chipNumber = ChipCodeTable[kChipTypeTarget],
    .name = "KVB760",
    .imageResourceType = "FW",
    .imageResourceName = "KVB760_FW",
    .digestResourceName = "KVB760_FW_SHA256",
    .loaderResourceName = "KVB760_ROM0_MFG",
    .targetVersion = {0x3A, 0x01, 0x00, 0x01},
    .updatableVersions = kKvb760UpdatableVersions,
};

// The record of the family `chipType` names, or null for one the tool does not update.
const BridgeFamily* FindBridgeFamily(std::uint8_t chipType);

// True when `family`'s update replaces the running `version`.
bool MayUpdateFrom(const BridgeFamily& family, const FirmwareVersion& version);

// "00.02.00.09": each byte in decimal with at least two digits, as the version check prints it.
std::string FormatFirmwareVersion(const FirmwareVersion& version);
