#include "update/NvramFlag.h"

#include <array>

#include "update/BridgeFamily.h"

namespace {

using NvramBlock = std::array<std::uint8_t, kNvramBlockSize>;

// Reads the whole block; a block the device delivered only in part counts as a failed read,
// since writing it back would replace the missing bytes with zeros.
bool ReadBlock(IDEAccess& ide, const char* path, std::uint32_t address, NvramBlock& block) {
    std::uint32_t transferred = 0;
    return ide.GetNvram(path, address, block.data(), kNvramBlockSize, &transferred) != 0 &&
           transferred >= kNvramBlockSize;
}

// Writes the debug line of a failed step, leaves the reason where the caller asked for it and
// returns 0. When a command failed, a device path that would not open during the operation
// explains it: the device went away, or another program holds it.
class NvramOutcome {
public:
    NvramOutcome(IDEAccess& ide, UiHost& ui, UpdateFailure* failure)
        : ide_(ide), ui_(ui), failure_(failure), refusedOpensAtStart_(ide.RefusedOpens()) {
        Report({});
    }
    int Fail(const char* debugLine, bool commandFailed = true) {
        ui_.DebugOutput(debugLine);
        const bool gone = commandFailed && ide_.RefusedOpens() != refusedOpensAtStart_;
        Report({gone ? UpdateFailureReason::DeviceGone : UpdateFailureReason::NvramFailed});
        return 0;
    }

private:
    void Report(const UpdateFailure& reason) {
        if (failure_ != nullptr) {
            *failure_ = reason;
        }
    }

    IDEAccess& ide_;
    UiHost& ui_;
    UpdateFailure* failure_;
    std::uint32_t refusedOpensAtStart_;
};

}  // namespace

int WriteNvramFlag(IDEAccess& ide, UiHost& ui, const char* path, std::uint32_t address, bool flag,
                   std::uint8_t chip, UpdateFailure* failure) {
    NvramOutcome outcome(ide, ui, failure);
    NvramBlock read{};
    NvramBlock modified{};
    NvramBlock readAgain{};

    ide.WaitReady(path);
    if (!ReadBlock(ide, path, address, read)) {
        return outcome.Fail("Get NVRAM Fail.");
    }
    modified = read;
    modified[kNvramFlagByte] = flag ? kNvramFlagSet : kNvramFlagClear;
    if (FindBridgeFamily(chip) == nullptr) {
        return 1;
    }

    ide.WaitReady(path);
    if (ide.SetNvram(path, address, modified.data(), kNvramBlockSize, kSetNvramWriteBlock) == 0) {
        return outcome.Fail("Set NVRAM Fail.");
    }
    ide.WaitReady(path);
    if (!ReadBlock(ide, path, address, readAgain)) {
        return outcome.Fail("Get NVRAM Fail.");
    }
    if (readAgain != modified) {
        return outcome.Fail("Compare Fail.", false);
    }
    return 1;
}
