/*
 * Holds the device, downloads and verifies the firmware, then writes the NVRAM flag, reporting the
 * outcome through one observer.
 */
#include "update/BridgeUpdate.h"

#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

int UpdateBridge(IDEAccess& ide, const ResourceStore& images, UiHost& ui, const char* path,
                 std::uint8_t chip, UpdateFailure& failure, UpdateObserver* observer,
                 DeviceHolder* holder) {
    const ScopedDeviceHold hold(holder, path);
    if (!hold.Refusal().empty()) {
        failure = {UpdateFailureReason::NotAllowed};
        // Set last, because the assignment above replaces the whole record.
        failure.refusal = hold.Refusal();
        if (observer != nullptr) {
            observer->Finished(failure);
        }
        return 0;
    }
    FirmwareDownload download(ide, images, ui);
    download.SetObserver(observer);
    int result = download.UpdateFirmware(path);
    if (result == 0) {
        failure = download.Failure();
    } else {
        if (observer != nullptr) {
            observer->PhaseStarted(UpdatePhase::SettingFlag, download.Attempt(), 0);
        }
        // Reached only with a verified image; if the flag write fails, the update returns 0 with
        // the new firmware already in the bridge.
        result = WriteNvramFlag(ide, ui, path, kUpdateNvramAddress, false, chip, &failure);
    }
    if (observer != nullptr) {
        observer->Finished(failure);
    }
    return result;
}
