/*
 * Lists the disk interfaces present at one moment and copies out their device paths.
 * GetPresentDisks takes the device set and one detail buffer, then hands both to a snapshot object
 * that frees them when destroyed. Within the snapshot, EnumInterface fetches the record for an
 * index and GetInterfacePath turns that record into a path, both reusing the same record and
 * buffer.
 */
#include "win32/Win32DiskInterfaces.h"

// initguid.h gives GUID_DEVINTERFACE_DISK its storage in this unit.
#include <initguid.h>
// After initguid.h.
#include <winioctl.h>

#include <cstring>
#include <new>

namespace {

constexpr DWORD kPresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
// The path may use what the detail buffer holds behind the record's cbSize field.
constexpr std::size_t kDevicePathRoom =
    kDetailBufferSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// One snapshot of the present disk interfaces; owns the set and the detail buffer.
class Win32DiskInterfaceSet : public DiskInterfaceSet {
public:
    Win32DiskInterfaceSet(const SetupApiCalls& calls, HDEVINFO set, HGLOBAL detail)
        : calls_(calls), set_(set), detail_(detail) {}
    ~Win32DiskInterfaceSet() override {
        calls_.globalFree(detail_);
        calls_.destroyDeviceInfoList(set_);
    }
    Win32DiskInterfaceSet(const Win32DiskInterfaceSet&) = delete;
    Win32DiskInterfaceSet& operator=(const Win32DiskInterfaceSet&) = delete;

    bool EnumInterface(std::uint32_t index) override {
        // Cleared first, so that after a failed enumeration GetInterfacePath cannot take the
        // overwritten record for a valid one.
        hasMember_ = false;
        member_ = SP_DEVICE_INTERFACE_DATA{};
        // SetupAPI checks this size and refuses a record without it.
        member_.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (calls_.enumDeviceInterfaces(set_, nullptr, &GUID_DEVINTERFACE_DISK, index, &member_) ==
            FALSE) {
            return false;
        }
        hasMember_ = true;
        memberIndex_ = index;
        return true;
    }

    bool GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) override {
        // The last record is reused when its index matches, otherwise it is fetched here, so
        // EnumInterface need not be called first. After EnumInterface(2), path 2 needs no new
        // enumeration, while path 3 does.
        if ((!hasMember_ || memberIndex_ != index) && !EnumInterface(index)) {
            return false;
        }
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail_);
        if (calls_.getDeviceInterfaceDetail(set_, &member_, detail, kDetailBufferSize, nullptr,
                                            nullptr) == FALSE) {
            return false;
        }
        // Whatever SetupAPI left there, the path is read only inside the buffer.
        const char* devicePath = detail->DevicePath;
        const void* end = std::memchr(devicePath, '\0', kDevicePathRoom);
        if (end == nullptr || path == nullptr) {
            return false;
        }
        // The terminator counts: a path of 3 characters has size 4, which fits a capacity of 4;
        // with 3 it is refused and `path` stays untouched.
        const auto size = static_cast<std::size_t>(static_cast<const char*>(end) - devicePath) + 1;
        if (size > capacity) {
            return false;
        }
        std::memcpy(path, devicePath, size);
        return true;
    }

private:
    SetupApiCalls calls_;
    HDEVINFO set_;
    HGLOBAL detail_;
    SP_DEVICE_INTERFACE_DATA member_{};
    bool hasMember_ = false;
    std::uint32_t memberIndex_ = 0;
};

}  // namespace

SetupApiCalls SystemSetupApiCalls() {
    return {&::SetupDiGetClassDevsA,
            &::SetupDiEnumDeviceInterfaces,
            &::SetupDiGetDeviceInterfaceDetailA,
            &::SetupDiDestroyDeviceInfoList,
            &::GlobalAlloc,
            &::GlobalFree};
}

std::unique_ptr<DiskInterfaceSet> Win32DiskInterfaces::GetPresentDisks() {
    const HDEVINFO set =
        calls_.getClassDevs(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, kPresentInterfaces);
    if (set == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Without GMEM_MOVEABLE the memory is fixed and the handle is its address, so it can be cast
    // to the detail record without GlobalLock.
    const HGLOBAL detail = calls_.globalAlloc(GMEM_ZEROINIT, kDetailBufferSize);
    if (detail == nullptr) {
        calls_.destroyDeviceInfoList(set);
        return nullptr;
    }
    // The record's fixed part; SetupAPI keeps it, so it is set once for the whole walk.
    static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail)->cbSize =
        sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    auto snapshot = std::unique_ptr<DiskInterfaceSet>(
        new (std::nothrow) Win32DiskInterfaceSet(calls_, set, detail));
    // When the allocation yields null no constructor has run, so the buffer and the set still
    // belong to this function; null is then returned, as for the earlier failures.
    if (!snapshot) {
        calls_.globalFree(detail);
        calls_.destroyDeviceInfoList(set);
    }
    return snapshot;
}
