// The disk list on Windows: SetupAPI over the present disk-device interfaces, one detail
// buffer of kDetailBufferSize bytes from GlobalAlloc per snapshot.
#pragma once

#include <windows.h>
// windows.h first: SetupAPI builds on its types.
#include <setupapi.h>

#include "platform/DiskInterfaces.h"

// Size of the buffer that receives each member's SP_DEVICE_INTERFACE_DETAIL_DATA_A record.
inline constexpr DWORD kDetailBufferSize = 1024;

// The Win32 calls the port makes, replaceable so that tests can stand in for SetupAPI.
struct SetupApiCalls {
    decltype(&::SetupDiGetClassDevsA) getClassDevs;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailA) getDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
    decltype(&::GlobalAlloc) globalAlloc;
    decltype(&::GlobalFree) globalFree;
};

// The system's own functions.
SetupApiCalls SystemSetupApiCalls();

class Win32DiskInterfaces : public DiskInterfaces {
public:
    explicit Win32DiskInterfaces(const SetupApiCalls& calls = SystemSetupApiCalls())
        : calls_(calls) {}

    // Null when the device information set or the detail buffer cannot be obtained.
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override;

private:
    SetupApiCalls calls_;
};
