// Device discovery: the present disk devices on a bus the tool serves (USB mass storage,
// IEEE 1394 SBP-2, SCSI-enumerated such as USB Attached SCSI) that answer as a bridge of
// the maker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/IDEAccess.h"
#include "platform/DiskInterfaces.h"

inline constexpr std::size_t kPathSlotCount = 16;
inline constexpr std::size_t kPathSlotSize = 256;  // a path of at most 255 characters
using PathSlot = std::array<char, kPathSlotSize>;

// True when the interface path names a bus the tool serves: it contains "usbsto", "sbp2" (only
// with include1394) or "scsi", compared case-sensitively.
bool IsCandidatePath(const char* path, bool include1394);

// A disk FindDevices sent commands to: a member on a bus the tool serves whose path fits a slot.
struct CandidateDisk {
    std::string path;          // as the platform gave it
    bool kept = false;         // it answered the probe: its path is among those returned
    bool openRefused = false;  // a command of the probe found that it would not open
};

// True when the interface path names a disk on USB mass storage: a candidate of a bus that is
// not IEEE 1394 ("usbsto", or "scsi", under which USB Attached SCSI disks appear).
bool IsUsbMassStoragePath(const char* path);

class DeviceDiscovery {
public:
    DeviceDiscovery(IDEAccess& ide, DiskInterfaces& disks) : ide_(ide), disks_(disks) {}

    // Writes the paths of the qualifying devices, in enumeration order, into the slots and
    // returns how many it wrote (never more than slots.size()). Slots after the last written
    // one are untouched. IEEE 1394 paths are candidates only when include1394 is nonzero.
    // Each disk it sends commands to is added to `lookedAt`, when given, in the same order.
    int FindDevices(std::span<PathSlot> slots, std::uint8_t include1394,
                    std::vector<CandidateDisk>* lookedAt = nullptr);

    // 1 when the device answers INQUIRY and its bridge information block carries the
    // signature and the maker's USB vendor ID; 0 otherwise.
    int ProbeBridge(const char* path);

private:
    IDEAccess& ide_;
    DiskInterfaces& disks_;
};
