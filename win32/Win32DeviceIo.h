// Device I/O on Windows: the disk is opened with CreateFileA and every request block goes to
// the storage driver with DeviceIoControl(IOCTL_SCSI_PASS_THROUGH_DIRECT).
#pragma once

#include <windows.h>

#include "platform/DeviceIo.h"

// The Win32 calls the port makes, replaceable so that tests can stand in for the driver.
struct DeviceIoCalls {
    decltype(&::CreateFileA) createFile;
    decltype(&::DeviceIoControl) deviceIoControl;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::Sleep) sleep;
};

// The system's own functions.
DeviceIoCalls SystemDeviceIoCalls();

class Win32DeviceIo : public DeviceIo {
public:
    explicit Win32DeviceIo(const DeviceIoCalls& calls = SystemDeviceIoCalls()) : calls_(calls) {}

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    DeviceIoCalls calls_;
};
