// A stand-in for CreateFileA, DeviceIoControl, CloseHandle and Sleep: it records every call as
// the system would receive it and answers like a storage driver with a device behind it.
#pragma once

#include <windows.h>
// After windows.h.
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/IDEAccess.h"
#include "win32/Win32DeviceIo.h"

struct CreateFileCall {
    std::string path;
    DWORD access, share, disposition, flags;
    bool securityAttributes, templateFile;
};

struct IoControlCall {
    HANDLE handle;
    DWORD code;
    const void* input;
    DWORD inputSize;
    const void* output;
    DWORD outputSize;
    bool bytesReturned, overlapped;
    SCSI_PASS_THROUGH_DIRECT request;   // the structure as the driver read it
    std::vector<std::uint8_t> block;    // the whole request block
    std::vector<std::uint8_t> dataOut;  // DataBuffer's bytes at the call
};

class FakeDriver {
public:
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    static DeviceIoCalls Calls();

    // How the driver answers.
    bool refuseOpen = false;
    BOOL ioControlResult = TRUE;
    UCHAR scsiStatus = 0;
    std::vector<std::uint8_t> reply;  // data-in bytes the device delivers
    long reportedTransfer = -1;       // DataTransferLength left behind; -1: the bytes moved

    std::vector<CreateFileCall> opens;
    std::vector<IoControlCall> requests;
    std::vector<HANDLE> closed;
    std::vector<DWORD> sleeps;

private:
    static HANDLE WINAPI CreateFile(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                    HANDLE);
    static BOOL WINAPI IoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD,
                                 LPOVERLAPPED);
    static BOOL WINAPI Close(HANDLE);
    static VOID WINAPI Sleep(DWORD);
    static FakeDriver* current_;
    std::uintptr_t nextHandle_ = 0x100;
};
