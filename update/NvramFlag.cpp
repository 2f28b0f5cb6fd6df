#include "update/NvramFlag.h"

#include <array>

#include "device/ChipIdentification.h"

namespace {

using NvramBlock = std::array<std::uint8_t, kNvramBlockSize>;

// Reads the whole block; a block the device delivered only in part counts as a failed read,
// since writing it back would replace the missing bytes with zeros.
bool ReadBlock(IDEAccess& ide, const char* path, std::uint32_t address, NvramBlock& block) {
    std::uint32_t transferred = 0;
    return ide.GetNvram(path, address, block.data(), kNvramBlockSize, &transferred) != 0 &&
           transferred >= kNvramBlockSize;
}

}  // namespace

int WriteNvramFlag(IDEAccess& ide, UiHost& ui, const char* path, std::uint32_t address, bool flag,
                   std::uint8_t chip) {
    NvramBlock read{};
    NvramBlock modified{};
    NvramBlock readAgain{};

    ide.WaitReady(path);
    if (!ReadBlock(ide, path, address, read)) {
        ui.DebugOutput("Get NVRAM Fail.");
        return 0;
    }
    modified = read;
    modified[kNvramFlagByte] = flag ? kNvramFlagSet : kNvramFlagClear;
    if (chip != kChipTypeTarget) {
        return 1;
    }

    ide.WaitReady(path);
    if (ide.SetNvram(path, address, modified.data(), kNvramBlockSize, kSetNvramWriteBlock) == 0) {
        ui.DebugOutput("Set NVRAM Fail.");
        return 0;
    }
    ide.WaitReady(path);
    if (!ReadBlock(ide, path, address, readAgain)) {
        ui.DebugOutput("Get NVRAM Fail.");
        return 0;
    }
    if (readAgain != modified) {
        ui.DebugOutput("Compare Fail.");
        return 0;
    }
    return 1;
}
