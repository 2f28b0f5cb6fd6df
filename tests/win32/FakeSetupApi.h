// A stand-in for SetupAPI and the global heap: a list of present disk interfaces with planned
// failures, and a record of every call as the system would receive it.
#pragma once

#include <windows.h>
// After windows.h.
#include <setupapi.h>

#include <string>
#include <vector>

#include "win32/Win32DiskInterfaces.h"

class FakeSetupApi {
public:
    FakeSetupApi();
    ~FakeSetupApi();
    FakeSetupApi(const FakeSetupApi&) = delete;
    FakeSetupApi& operator=(const FakeSetupApi&) = delete;

    static SetupApiCalls Calls();

    // The members of the set and the failures to play.
    std::vector<std::string> paths;
    bool failClassDevs = false;
    bool failAlloc = false;
    long failDetailAt = -1;    // the detail record of this member cannot be read
    long unterminatedAt = -1;  // this member's record fills the buffer without a terminator

    // What the calls received.
    GUID classGuid{};
    bool enumerator = false, window = false;
    DWORD classFlags = 0;
    std::vector<DWORD> enumCbSizes;  // interface record cbSize at each enumeration call
    std::vector<const GUID*> enumGuids;
    bool enumWithDeviceInfo = false;
    std::vector<DWORD> detailCbSizes;  // detail record cbSize at each detail call
    std::vector<DWORD> detailSizes;
    bool detailWithOutputs = false;
    UINT allocFlags = 0;
    SIZE_T allocSize = 0;
    std::vector<std::string> releases;  // "free" and "destroy", in order
    int liveSets = 0, liveBuffers = 0;

private:
    static HDEVINFO WINAPI GetClassDevs(const GUID*, PCSTR, HWND, DWORD);
    static BOOL WINAPI EnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                      PSP_DEVICE_INTERFACE_DATA);
    static BOOL WINAPI GetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                                 PSP_DEVINFO_DATA);
    static BOOL WINAPI Destroy(HDEVINFO);
    static HGLOBAL WINAPI Alloc(UINT, SIZE_T);
    static HGLOBAL WINAPI Free(HGLOBAL);
    static FakeSetupApi* current_;
    std::vector<char> buffer_;
};
