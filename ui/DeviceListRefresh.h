// The device-list refresh and its listing step, which works on any list of found paths.
#pragma once

#include <span>

#include "device/ChipIdentification.h"
#include "device/Discovery.h"
#include "device/IDEAccess.h"
#include "ui/fwupdate_main.h"

// Bytes 8..31 of the INQUIRY data: vendor (8) and product (16) identification.
inline constexpr std::size_t kDeviceLabelOffset = 8;
inline constexpr std::size_t kDeviceLabelSize = 24;

inline constexpr const char* kPrefix1394 = "<<1394>> ";
inline constexpr const char* kPrefixUasp = "<<UASP>> ";
inline constexpr const char* kPrefixUsb = "<<USB>> ";
inline constexpr const char* kNoDeviceItem = "No available device!!!";
inline constexpr const char* kTooManyDevicesFormat = "The tool only can show %d disks.";
inline constexpr const char* kTooManyDevicesTitle = "Warning";

// Examines the first `count` paths in order: lower-cases each in place, reads its label,
// classifies it and lists it in cbb_DeviceList and DeviceTable unless its ChipType is 0.
// Stops with the 128-device box when the table is full. Returns the number listed. When
// `result` is given, each disk examined is added to its rows and the box to its notes.
int ListDevices(TForm1& form, IDEAccess& ide, ChipIdentifier& chips, std::span<PathSlot> paths,
                int count, RefreshResult* result = nullptr);

// The prefix of a list item for a disk on `bus`, "<<USB>> ".
const char* BusPrefix(DiskBus bus);

// The list item of a device: the prefix of its bus, then its label shown safely.
std::string DeviceListItem(const char* lowerCasePath,
                           const std::uint8_t (&label)[kDeviceLabelSize]);

// Runs the window's version check on the listed device of `listedRow`, as the refresh runs it
// on row 0, for a front end that asks about one of several listed devices; the verdict is in
// the form's LastRefresh(). Row 0 is selected again afterwards.
void CheckListedDevice(TForm1& form, int listedRow);
