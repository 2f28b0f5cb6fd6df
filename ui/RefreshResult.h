// What the device-list refresh and the version check found, beside the screens they show:
// one row per disk the refresh looked at, and the choice the window made. Front ends that
// have no window (the command-line program) read this, never the screens or captions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/BridgeFamily.h"

enum class DiskVerdict : std::uint8_t {
    NotChecked,         // a bridge of a family the tool updates, whose version no check has read
    UpdateRequired,     // runs a version the update replaces: the window offers UPDATE
    UpToDate,           // runs the version the update installs
    NotSupported,       // a bridge of the family on any other version
    NotThisFamily,      // no bridge of a family the tool updates
    VersionUnreadable,  // a bridge of the family whose version could not be read
    CannotOpen,         // the platform refused to open it
};

// The bus the refresh names in a list item, by the disk's interface path.
enum class DiskBus : std::uint8_t { Usb, Uasp, Ieee1394 };

struct DiskRow {
    std::string path;  // the interface path, lower case as the refresh keeps it
    DiskBus bus = DiskBus::Usb;
    // INQUIRY vendor (8 bytes) and product (16 bytes) as the window's list item shows them,
    // padding included; empty when the refresh read no INQUIRY of the disk.
    std::string label;
    int listedRow = -1;  // its row in DeviceTable and the list, -1 when not listed
    std::uint8_t chipType = 0;
    std::string chipNumber;  // the model code of its ChipType, empty for ChipType 0
    std::optional<FirmwareVersion> version;
    DiskVerdict verdict = DiskVerdict::NotThisFamily;
    std::string reason;  // why it could not be opened, where the platform says
};

enum class RefreshChoice : std::uint8_t {
    NotRun,          // no refresh has run
    NoDevice,        // no disk qualified: the no-device screen
    SeveralDevices,  // two or more listed: the several-devices screen and its warning, no check
    CheckedOne,      // one listed, or none: the version check ran on the disk of row 0
};

struct RefreshResult {
    std::vector<DiskRow> disks;  // in the order the refresh looked at them
    RefreshChoice choice = RefreshChoice::NotRun;
    int checkedDisk = -1;  // the index in `disks` of the disk the refresh's check ran on
    // "Caption: text" of the boxes identification and the device limit opened, in order
    // (not the several-devices warning, which the choice says).
    std::vector<std::string> notes;
};
