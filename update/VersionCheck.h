// The firmware version check: reads the running firmware version of a bridge and classifies
// it. What the window shows for each class is the window's business (ui/).
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/UiHost.h"
#include "update/BridgeFamily.h"

enum class VersionClass {
    Unreadable,    // not the enclosure's bridge, a command failed or the block is not the maker's
    NeedsUpdate,   // the version the carried image replaces
    UpToDate,      // the version of the carried image
    NotSupported,  // any other version
};

struct VersionReading {
    VersionClass kind = VersionClass::Unreadable;
    FirmwareVersion version{};  // bytes 12..15 of the bridge information block, when readable
};

// Classifies a bridge information block of kBridgeInfoLength bytes of a bridge of `family`:
// unreadable unless it starts with the maker's signature, otherwise by the version it holds.
VersionReading ClassifyBridgeInfo(const std::uint8_t (&info)[kBridgeInfoLength],
                                  const BridgeFamily& family = kKvb760Family);

struct VersionCheckResult {
    std::uint8_t chipType = 0;  // what identification found, whether the version was read or not
    const BridgeFamily* family = nullptr;  // its record, for a family the tool updates
    VersionReading reading;
};

// Identifies the bridge at `path` and, for a family the tool updates, reads its flash type (and
// for some flash types its flash ID, whose answer is not used) and its information block. A
// readable version is followed by a wait until the bridge is ready.
VersionCheckResult ReadRunningVersion(IDEAccess& ide, UiHost& ui, const char* path);
