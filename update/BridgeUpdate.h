// The whole update of one bridge, as the update command runs it: the firmware image written
// and verified, then the NVRAM flag set (block 0x11000, flag clear).
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/DeviceHold.h"
#include "platform/ResourceStore.h"
#include "platform/UiHost.h"
#include "update/UpdateFailure.h"
#include "update/UpdateObserver.h"

// `chip` is the ChipType of the device behind `path` (see WriteNvramFlag). `observer`, when
// given, is told of every phase and piece and of the outcome. The device is held through
// `holder`, where there is one, from before the first command to after the last, so that no
// other program's commands come between the update's; a hold the holder refuses (the privileged
// helper's session, not authorised) fails the update before anything is sent. 1 on success;
// otherwise 0, with the reason in `failure`.
int UpdateBridge(IDEAccess& ide, const ResourceStore& images, UiHost& ui, const char* path,
                 std::uint8_t chip, UpdateFailure& failure, UpdateObserver* observer = nullptr,
                 DeviceHolder* holder = nullptr);
