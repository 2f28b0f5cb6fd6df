#include "update/BridgeUpdate.h"

#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

int UpdateBridge(IDEAccess& ide, const ResourceStore& images, UiHost& ui, const char* path,
                 std::uint8_t chip, UpdateFailure& failure, DeviceHolder* holder) {
    const ScopedDeviceHold hold(holder, path);
    if (!hold.Refusal().empty()) {
        failure = {UpdateFailureReason::NotAllowed};
        failure.refusal = hold.Refusal();
        return 0;
    }
    FirmwareDownload download(ide, images, ui);
    if (download.UpdateFirmware(path) == 0) {
        failure = download.Failure();
        return 0;
    }
    return WriteNvramFlag(ide, ui, path, kUpdateNvramAddress, false, chip, &failure);
}
