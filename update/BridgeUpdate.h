// The whole update of one bridge, as the update command runs it: the firmware image written
// and verified, then the NVRAM flag set (block 0x11000, flag clear).
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/ResourceStore.h"
#include "platform/UiHost.h"
#include "update/UpdateFailure.h"
#include "update/UpdateObserver.h"

// `chip` is the ChipType of the device behind `path` (see WriteNvramFlag). 1 on success;
// otherwise 0, with the reason in `failure`. `observer`, when given, is told of every phase
// and piece and of the outcome.
int UpdateBridge(IDEAccess& ide, const ResourceStore& images, UiHost& ui, const char* path,
                 std::uint8_t chip, UpdateFailure& failure, UpdateObserver* observer = nullptr);
