// Sets the flag byte in the bridge's NVRAM that follows a verified firmware download.
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/UiHost.h"
#include "update/UpdateFailure.h"

inline constexpr std::uint32_t kUpdateNvramAddress = 0x11000;  // the block the update sets
inline constexpr std::uint32_t kNvramBlockSize = 512;
inline constexpr std::uint32_t kNvramFlagByte = 243;
inline constexpr std::uint8_t kNvramFlagClear = 0x40;
inline constexpr std::uint8_t kNvramFlagSet = 0x41;
inline constexpr std::uint8_t kSetNvramWriteBlock = 1;  // SetNvram sub-code: write the data

// Reads the 512-byte block at `address`, sets byte 243 to 0x40 (0x41 when `flag`), writes the
// block back and reads it again to compare. `chip` is the ChipType of the device behind
// `path`, taken by the caller when its command started: for a chip of no family the tool
// updates (update/BridgeFamily.h) the block is read only and the result is 1. Failures write one
// debug line and, when `failure` is given, leave the reason there (no reason after a success). 1 on
// success.
int WriteNvramFlag(IDEAccess& ide, UiHost& ui, const char* path, std::uint32_t address, bool flag,
                   std::uint8_t chip, UpdateFailure* failure = nullptr);
